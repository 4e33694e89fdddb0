// The FAT image reader on hostile images: any boot sector, FAT and directories must be refused
// or read without a read outside the image, an endless chain or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "defrag/native/sim/fat_image_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fat_image::reader read = ntfs_image::memory_reader(data, size);
  fat_image::layout layout;
  std::string problem;
  if (fat_image::read_layout(read, &layout, &problem))
    for (const auto& f : layout.files) {
      if (f.parent != fat_image::kRoot && f.parent >= layout.files.size()) __builtin_trap();
      for (const auto& r : f.runs)
        if (r.lcn >= layout.total_clusters || r.length > layout.total_clusters - r.lcn) __builtin_trap();
    }
  return 0;
}
