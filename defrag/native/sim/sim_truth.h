#pragma once
// What the tree walk and the MFT scan of a simulated volume must list, worked out from the
// simulator's own model of its files.
#include <cstdint>
#include <string>
#include <vector>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

struct ExtentTruth {
  uint64_t vcn, lcn, length;
  bool operator==(const ExtentTruth& o) const { return vcn == o.vcn && lcn == o.lcn && length == o.length; }
};

struct EntryTruth {
  std::u16string name;
  std::u16string path;
  uint32_t attributes = 0;
  std::vector<ExtentTruth> extents;
  uint64_t clusters = 0, fragments = 0;
  uint64_t mft_id = 0, parent_id = 0;
};

// The tree walk of the whole volume with its root entry first (as the volume scan makes it),
// maps read.
std::vector<EntryTruth> tree_walk_truth(Volume& volume, char letter, bool skip_resident);
// The tree walk below one directory, given by its file id and native path, without an entry
// for the directory itself.
std::vector<EntryTruth> tree_walk_truth(Volume& volume, uint64_t directory, const std::u16string& path,
                                        bool skip_resident);
// The MFT scan with maps decoded.
std::vector<EntryTruth> mft_scan_truth(Volume& volume, char letter, bool skip_resident);

// Fills clusters and fragments from the extents, as the scanners count them.
void count_fragments(EntryTruth* entry);

}  // namespace kvsim
