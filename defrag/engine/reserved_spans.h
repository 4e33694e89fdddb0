#pragma once
// Ranges of clusters set aside for files still to come: each file's span is kept until its turn,
// so that moves of other files look for room elsewhere first.
#include <cstdint>
#include <map>
#include <optional>

#include "defrag/native/filelist/nvx_filelist.h"

class reserved_spans {
 public:
  // [base, end) for the file, replacing any span it had.
  void add(const nvx_filelist_entry* file, uint64_t base, uint64_t end);
  void remove(const nvx_filelist_entry* file);
  // The first LCN from which `length` clusters inside [from, to) touch no span; none when there
  // is no such place.
  std::optional<uint64_t> first_clear(uint64_t from, uint64_t to, uint64_t length) const;

 private:
  struct span {
    uint64_t end;
    const nvx_filelist_entry* file;
  };
  std::multimap<uint64_t, span> spans_;                    // by base
  std::map<const nvx_filelist_entry*, uint64_t> base_of_;  // the file's span's base
  uint64_t longest_ = 0;
};
