#pragma once
// The layout of a FAT12/16/32 image read from its own structures, read-only: the volume's
// geometry and, for every file and directory reachable from the root, its name, folder, size
// and the runs of its cluster chain. Plain code over a read callback, so that it builds and is
// fuzzed on the host.
#include <cstdint>
#include <string>
#include <vector>

#include "defrag/native/sim/ntfs_image_layout.h"

namespace fat_image {

using ntfs_image::reader;

// LCNs count data clusters from 0, as Windows numbers them (FAT cluster number - 2).
struct run {
  uint64_t lcn;
  uint64_t length;
};

constexpr size_t kRoot = ~size_t(0);  // the parent of entries in the root directory

struct file {
  size_t parent;  // index of the folder in `files`, or kRoot
  bool directory;
  std::u16string name;  // the long name when there is a valid one, else the short name
  uint64_t size;
  std::vector<run> runs;
};

struct layout {
  int bits = 0;  // 12, 16 or 32
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint64_t total_clusters = 0;   // data clusters
  std::vector<run> root_runs;    // FAT32: the root directory's clusters
  std::vector<file> files;       // folders before what they hold
};

// false with the reason when the image is not a FAT volume this reader can follow.
bool read_layout(const reader& read, layout* out, std::string* problem);

}  // namespace fat_image
