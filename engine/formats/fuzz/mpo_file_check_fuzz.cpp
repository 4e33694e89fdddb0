// Fuzz target for the Multi-Picture finish check and its index reader.
#include <cstdint>
#include <cstdio>

#include "engine/formats/file_jpg.h"
#include "engine/formats/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  file_recovery file{};
  reset_file_recovery(&file);
  std::FILE* out = fuzzsupport::output_file_with(data, size, &file);
  file.file_size = size;
  file_check_mpo(&file);
  std::fclose(out);
  return 0;
}
