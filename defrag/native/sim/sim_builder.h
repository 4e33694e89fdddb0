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

// The NTFS metafiles (records 0 to 11) of an empty volume.
void add_ntfs_metafiles(Volume& volume);
std::unique_ptr<Volume> build_volume(const BuildOptions& options);

}  // namespace kvsim
