#pragma once
// The sector size a fuzz input asks for, so that the readers meet every size the device layer
// accepts and not only the common ones.
#include <cstddef>
#include <cstdint>

#include "engine/disk/device/disk_record.h"

namespace kvtest {

// With bit 0 of the input's flag byte clear, 512. Set, the next four input bytes give it: the
// first a width w (its value modulo 25), the other three a little-endian number v, and the size
// is 1 + (v modulo 2^w), so 1 byte to 16 MiB. Drawing the width first makes small sizes as
// likely as huge ones, which keeps the runs fast. data and size move past the bytes taken (a
// short input gives zeros for the missing ones).
inline std::uint32_t take_fuzz_sector_size(std::uint8_t flags, const std::uint8_t*& data, std::size_t& size) {
  if ((flags & 1) == 0) return 512;
  std::uint8_t bytes[4] = {};
  for (std::uint8_t& b : bytes) {
    if (size == 0) break;
    b = *data++;
    --size;
  }
  const std::uint32_t width = bytes[0] % 25u;
  const std::uint32_t value =
      bytes[1] | static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]) << 16;
  static_assert(MAX_SECTOR_SIZE == 1u << 24);
  return 1 + (value & ((std::uint32_t{1} << width) - 1));
}

}  // namespace kvtest
