#pragma once
// Simulated volumes filled with many files of every kind the scanners must handle.
#include <cstdint>
#include <memory>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

struct BuildOptions {
  uint64_t files = 1000;
  uint32_t seed = 1;
  bool ntfs = true;
  int deep_chain = 40;  // directories nested in one chain (paths far beyond 259 characters)
  // Kinds of file, in percent of the files (the rest are contiguous files).
  int resident = 20, fragmented = 15, many_fragments = 3, sparse = 4, compressed = 4, named_stream = 5,
      hard_link = 4, forced_list = 2, reparse = 1, dos_name = 10, posix_name = 2;
};

// A volume aged by rounds of creating, growing and deleting files until it is `fill_percent`
// full, so that its fragmentation comes from allocation: first-fit pieces in the gaps that
// deleted files left. Some files are locked, compressed, sparse or encrypted, and on NTFS some
// are case twins: named like a live file but for case.
struct AgingOptions {
  uint64_t total_clusters = 16384;
  uint32_t seed = 1;
  bool ntfs = true;
  int fill_percent = 97;
  uint64_t largest_file = 64;  // clusters
  uint32_t checkpoint_every = 8;  // NTFS reuse of freed clusters (see VolumeConfig)
  int case_twins = 3;             // percent of the files made
  // Non-zero: the volume is sized for about this many files instead, and ageing may go on for
  // as many rounds.
  uint64_t files = 0;
};
std::unique_ptr<Volume> build_aged_volume(const AgingOptions& options);

// The NTFS metafiles (records 0 to 11) of an empty volume.
void add_ntfs_metafiles(Volume& volume);
std::unique_ptr<Volume> build_volume(const BuildOptions& options);

}  // namespace kvsim
