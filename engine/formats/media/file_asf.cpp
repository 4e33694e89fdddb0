// ASF (WMA, WMV): the File Properties object inside the header object gives the file size and
// creation date.
#include <cstring>

#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 asf_signature[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const u8 file_properties[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The GUID (16 bytes), size (8), object count (4) and two reserved bytes; the first inner object
// follows.
constexpr u64 HEADER_OBJECT = 30;
// Enough of an object to reach the file size at 40 and the creation date at 48.
constexpr u64 OBJECT_READ = 56;
constexpr u64 OBJECT_MAX = 1048576;
// FILETIME of 1970-01-01, in 100 ns units.
constexpr u64 FILETIME_1970 = 116444736000000000ULL;

int header_test_asf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, asf_signature, sizeof asf_signature) || size < HEADER_OBJECT) return 0;
  const u64 header_size = le64(block + 16);
  // The whole header object has to lie within the block.
  if (header_size < HEADER_OBJECT || header_size > size) return 0;
  accept_named(fresh, "asf");
  const u32 objects = le32(block + 24);
  u64 at = HEADER_OBJECT;
  for (u32 n = 0; n < objects && at + OBJECT_READ <= size; ++n) {
    const u8* object = block + at;
    if (std::memcmp(object, file_properties, sizeof file_properties) == 0) {
      const u64 created = le64(object + 48);
      // Converts 100 ns units to seconds: 20000000 units past 1970 give 2. Earlier dates would
      // wrap in the unsigned subtraction, so they become 0.
      fresh->file_time = created >= FILETIME_1970 ? static_cast<s64>((created - FILETIME_1970) / 10000000) : 0;
      end_at_size(fresh, le64(object + 40));
      return 1;
    }
    const u64 object_size = le64(object + 16);
    // A size of 0 would keep the loop on the same object; an oversized one ends the search.
    if (object_size == 0 || object_size > OBJECT_MAX) break;
    at += object_size;
  }
  // Without a File Properties object in reach, the file is still accepted, but with no date or end
  // set here.
  return 1;
}

void register_asf(format_tally* tally) {
  register_signature(0, asf_signature, sizeof asf_signature, header_test_asf, tally);
}

}  // namespace

const format_descriptor format_asf = {
    "asf", "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_asf};
