// The image importer on hostile images: any boot sector, MFT location and records must be
// refused or read without a read outside the image or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "defrag/native/sim/ntfs_image_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ntfs_image::reader read = ntfs_image::memory_reader(data, size);
  ntfs_image::layout layout;
  std::string problem;
  if (ntfs_image::read_layout(read, &layout, &problem))
    for (const auto& f : layout.files)
      for (const auto& r : f.runs)
        if (r.lcn != ntfs_image::kNoLcn && (r.lcn >= layout.total_clusters || r.length > layout.total_clusters - r.lcn))
          __builtin_trap();
  return 0;
}
