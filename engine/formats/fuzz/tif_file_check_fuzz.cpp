// Fuzz target for the TIFF finish check: the walk over every IFD, sub-IFD and strip table.
#include <cstdint>
#include <cstdio>

#include "engine/formats/file_tiff.h"
#include "engine/formats/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const extensions[] = {"tif", "arw", "cr2", "dng"};
  file_recovery file{};
  reset_file_recovery(&file);
  file.extension = extensions[data[0] % 4];
  std::FILE* out = fuzzsupport::output_file_with(data + 1, size - 1, &file);
  file.file_size = size - 1 + (data[0] >> 2) * 4096u;
  file_check_tiff(&file);
  std::fclose(out);
  return 0;
}
