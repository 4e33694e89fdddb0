// Fuzz target for the JPEG header test and the dimensions reader, with a file in progress of the
// kinds the test looks at.
#include <cstdint>
#include <vector>

#include "engine/formats/file_jpg.h"

namespace {
format_descriptor in_progress[] = {{"jpg", "", 0, 0, 1, 1, nullptr}, {"riff", "", 0, 0, 1, 1, nullptr},
                                   {"mov", "", 0, 0, 1, 1, nullptr},  {"doc", "", 0, 0, 1, 1, nullptr},
                                   {"indd", "", 0, 0, 1, 1, nullptr}};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  format_tally tally{0, 0, &in_progress[data[0] % 5]};
  file_recovery current{};
  reset_file_recovery(&current);
  if (data[0] >= 5) current.tally = &tally;
  current.file_size = u64{data[1]} * 64;
  const std::vector<u8> block(data + 2, data + size);  // exactly the bytes the test may read
  file_recovery fresh{};
  header_test_jpg(block.data(), static_cast<u32>(block.size()), 0, &current, &fresh);
  jpg_get_dimensions(block.data(), static_cast<u32>(block.size()));
  return 0;
}
