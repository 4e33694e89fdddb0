// Fuzz target for the JPEG finish check (structure walk, Exif thumbnail, marker search).
#include <cstdint>
#include <cstdio>

#include "engine/formats/file_jpg.h"
#include "engine/formats/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  file_recovery file{};
  reset_file_recovery(&file);
  file.block_size = 512u << (data[0] % 4);
  std::FILE* out = fuzzsupport::output_file_with(data + 1, size - 1, &file);
  file.calculated_size = size - 1;
  file.file_size = size - 1;
  file_check_jpg(&file);
  std::fclose(out);
  return 0;
}
