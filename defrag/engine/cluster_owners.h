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
  // Before a move of the file: its runs leave the map; after it: its new runs enter it.
  void forget(nvx_filelist_entry* file);
  void note(nvx_filelist_entry* file);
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
  std::map<uint64_t, run> runs_;  // by LCN
};
