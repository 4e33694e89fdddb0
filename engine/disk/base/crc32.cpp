/*
 * Computes CRC-32 one byte at a time from a 256-entry table built at compile time, so that an
 * input byte costs one lookup and one shift instead of eight bit steps.
 */
#include "engine/disk/base/crc32.h"

#include <array>

namespace {

constexpr std::array<u32, 256> make_table() {
  std::array<u32, 256> table{};
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<u32, 256> crc_table = make_table();

}  // namespace

u32 crc32_update(u32 crc, const void* bytes, std::size_t length) {
  const u8* p = static_cast<const u8*>(bytes);
  // The low byte of the running value, mixed with the input byte, picks the entry. A length of 0
  // returns crc unchanged, and data may be fed in several pieces.
  for (std::size_t i = 0; i < length; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

u32 crc32_of(const void* bytes, std::size_t length) { return ~crc32_update(0xFFFFFFFFu, bytes, length); }
