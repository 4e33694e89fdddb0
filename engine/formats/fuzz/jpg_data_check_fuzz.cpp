// Fuzz target for the JPEG per-block checks, fed block by block as the carving pass does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/formats/file_jpg.h"

// Slides a two-block window over the input, the previous block in front and the new one, padded
// with zeros, behind it, and adds a block to file_size after each check. The first input byte
// picks blocks of 512 to 4096 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const u32 block_size = 512u << (data[0] % 4);
  ++data;
  --size;
  file_recovery file{};
  reset_file_recovery(&file);
  file.block_size = block_size;
  file.calculated_size = 2;
  file.data_check = data_check_jpg;
  std::vector<u8> buffer(2 * block_size, 0);
  // The hook is read again for each block, so a check may replace or clear it.
  for (std::size_t at = 0; at < size && file.data_check != nullptr; at += block_size) {
    std::memcpy(buffer.data(), buffer.data() + block_size, block_size);
    std::memset(buffer.data() + block_size, 0, block_size);
    std::memcpy(buffer.data() + block_size, data + at, size - at < block_size ? size - at : block_size);
    const int answer = file.data_check(buffer.data(), 2 * block_size, &file);
    file.file_size += block_size;
    if (answer == DATA_CHECK_END) break;
  }
  return 0;
}
