// Windows icons holding one picture: its directory entry gives where the picture ends.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ico_signature[] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
// The 6-byte directory header and one 16-byte entry.
constexpr u32 FIRST_ENTRY_END = 22;
constexpr u32 DIRECTORY_ENTRY = 16;
constexpr u32 DIRECTORY_START = 6;

bool known_bit_count(u16 bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 32; }

int header_test_ico(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < FIRST_ENTRY_END || !block_has(block, size, 0, ico_signature, sizeof ico_signature)) return 0;
  const u16 type = le16(block + 2);
  const u16 count = le16(block + 4);
  const u8 width = block[6];
  const u32 image_offset = le32(block + 18);
  if (le16(block + 0) != 0 || type != 1 || count != type) return 0;
  // Only square pictures with a stored width of 16 to 255 pass.
  if (width != block[7] || width < 16 || (block[9] != 0 && block[9] != 255)) return 0;
  if (le16(block + 10) > 1 || !known_bit_count(le16(block + 12))) return 0;
  // The picture may not overlap the directory: with one entry the smallest offset is 16 + 6 = 22.
  if (image_offset < u32{count} * DIRECTORY_ENTRY + DIRECTORY_START) return 0;
  accept_named(fresh, "ico");
  // The picture is taken to be the last thing in the file, so its offset plus its length is the
  // file size: 22 + 1128 gives 1150. Widening the offset first keeps two large 32-bit fields from
  // wrapping to a small size.
  end_at_size(fresh, u64{image_offset} + le32(block + 14));
  return 1;
}

void register_ico(format_tally* tally) {
  register_signature(0, ico_signature, sizeof ico_signature, header_test_ico, tally);
}

}  // namespace

const format_descriptor format_ico = {"ico", "Windows Icon", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ico};
