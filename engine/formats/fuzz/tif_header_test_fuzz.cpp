// Fuzz target for the TIFF header test and the TIFF tag and date readers.
#include <cstdint>
#include <vector>

#include "engine/formats/file_tiff.h"
#include "engine/formats/tiff_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<u8> block(data, data + size);  // exactly the bytes the test may read
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  header_test_tif(block.data(), static_cast<u32>(block.size()), 0, &current, &fresh);
  u32 value = 0;
  u64 bad_entry = 0;
  tiff_find_tag(block.data(), block.size(), 0x201, &value, &bad_entry);
  return 0;
}
