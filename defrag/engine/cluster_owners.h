#pragma once
// Which file of the job's list holds each used run of clusters: read from the files' maps once
// and kept up to date around each move, so that what lies in a range can be told without
// walking the whole list.
#include <cstdint>
#include <map>
#include <vector>

#include "defrag/engine/job_records.h"

class cluster_owners {
 public:
  explicit cluster_owners(job_context* job);
  // Around a move of `length` clusters of the file's data from `vcn` on: before it, the clusters
  // that hold them leave the map; after it, those that hold them now enter it.
  void forget(nvx_filelist_entry* file, uint64_t vcn, uint64_t length);
  void note(nvx_filelist_entry* file, uint64_t vcn, uint64_t length);
  struct holder {
    nvx_filelist_entry* file;
    uint64_t clusters;  // of the range
  };
  // The files other than `self` holding clusters of [from, to), in the order they first appear.
  std::vector<holder> holders(uint64_t from, uint64_t to, const nvx_filelist_entry* self) const;

 private:
  struct run {
    uint64_t length;
    nvx_filelist_entry* file;
  };
  void add(uint64_t lcn, uint64_t length, nvx_filelist_entry* file);
  std::map<uint64_t, run> runs_;  // by LCN
};
