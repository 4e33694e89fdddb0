// Windows shortcuts: the header, then the optional parts its flags announce, each with its own
// length; the last part (extra data) ends with a terminal block. Positions are 64-bit so that
// hostile lengths cannot wrap back into the block.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 lnk_signature[] = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const u8 reserved_zero[10] = {};
constexpr u32 HAS_ID_LIST = 1u << 0;
constexpr u32 HAS_LINK_INFO = 1u << 1;
constexpr u32 UNICODE_STRINGS = 1u << 7;
constexpr u32 FIRST_STRING_FLAG = 2, LAST_STRING_FLAG = 6;
constexpr u32 FIRST_SIZED_FLAG = 11, LAST_SIZED_FLAG = 12;

int header_test_lnk(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, lnk_signature, sizeof lnk_signature) || !block_has(block, size, 66, reserved_zero, 10))
    return 0;
  if (size < 80) return 0;  // the header and the first size field
  const u32 flags = le32(block + 20);
  u64 p = 76;
  if ((flags & HAS_ID_LIST) != 0) p = 78 + u64{le16(block + 76)};
  if (p + 4 >= size) return 0;
  if ((flags & HAS_LINK_INFO) != 0) p += le32(block + p);
  for (u32 bit = FIRST_STRING_FLAG; bit <= LAST_STRING_FLAG; ++bit) {
    if (p + 2 >= size) return 0;
    if ((flags & (1u << bit)) != 0) p += 2 + u64{le16(block + p)} * ((flags & UNICODE_STRINGS) != 0 ? 2 : 1);
  }
  for (u32 bit = FIRST_SIZED_FLAG; bit <= LAST_SIZED_FLAG; ++bit) {
    if (p + 2 >= size) return 0;
    if ((flags & (1u << bit)) != 0) p += 2 + u64{le16(block + p)};
  }
  if (p + 4 >= size) return 0;
  accept_named(fresh, "lnk");
  end_at_size(fresh, p + 4 + le32(block + p));
  return 1;
}

void register_lnk(format_tally* tally) {
  register_signature(0, lnk_signature, sizeof lnk_signature, header_test_lnk, tally);
}

}  // namespace

const format_descriptor format_lnk = {"lnk", "MS Windows Link", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_lnk};
