#pragma once
// The sector size a fuzz input asks for, so that the readers meet every size the device layer
// accepts and not only the common ones.
#include <cstddef>
#include <cstdint>

#include "engine/disk/device/disk_record.h"

namespace kvtest {

// With bit 0 of the input's flag byte clear, 512. Set, the next three input bytes, little-endian,
// plus one: 1 byte to 16 MiB. data and size then move past the bytes taken (a short input
// gives zeros for the missing ones).
inline std::uint32_t take_fuzz_sector_size(std::uint8_t flags, const std::uint8_t*& data, std::size_t& size) {
  if ((flags & 1) == 0) return 512;
  std::uint32_t value = 0;
  for (int i = 0; i < 3 && size > 0; ++i, ++data, --size) value |= static_cast<std::uint32_t>(*data) << (8 * i);
  static_assert(MAX_SECTOR_SIZE == 1u << 24);
  return value + 1;
}

}  // namespace kvtest
