/*
 * Compares, converts and generates 16-byte GUIDs, drawing random bytes through a replaceable
 * function pointer that guid_generate shares with its setter.
 */
#include "engine/disk/tables/gpt_guid.h"

#include <algorithm>
#include <random>

int guid_compare(const u8* a, const u8* b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Applying this twice restores the input; bytes 8 to 15 stay as they are.
void guid_swap_fields(u8* guid) {
  std::reverse(guid, guid + 4);
  std::reverse(guid + 4, guid + 6);
  std::reverse(guid + 6, guid + 8);
}

namespace {

void system_random(u8* bytes, unsigned count) {
  std::random_device device;
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<u8>(device());
}

guid_random_source random_source = system_random;

}  // namespace

void set_guid_random_source(guid_random_source source) {
  random_source = source != nullptr ? source : system_random;
}

void guid_generate(u8* guid) {
  random_source(guid, 16);
  // The version is the high nibble of the third field, stored little-endian at bytes 6-7.
  guid[7] = static_cast<u8>((guid[7] & 0x0F) | 0x40);
  // Sets the top two bits to binary 10, so 0xFF becomes 0xBF and 0x00 becomes 0x80.
  guid[8] = static_cast<u8>((guid[8] & 0x3F) | 0x80);
}
