// The FAT image reader on hostile images: any boot sector, FAT and directories must be refused
// or read without a read outside the image, an endless chain or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "defrag/native/sim/fat_image_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fat_image::reader read = [&](uint64_t offset, void* out, size_t n) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(out, data + offset, n);
    return true;
  };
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
