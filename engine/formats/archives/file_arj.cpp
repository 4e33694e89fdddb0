// ARJ archives: a main header that may carry the archive size, else the empty end header.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 arj_signature[] = {0x60, 0xEA};
// The end header is the signature with a basic header size of 0. The header test refuses that
// size, so an archive's end is not taken for the start of another.
const u8 arj_end_header[] = {0x60, 0xEA, 0x00, 0x00};
constexpr u32 MAX_BASIC_HEADER = 2600;
constexpr u8 FLAG_GARBLED = 0x01;
constexpr u8 FLAG_HAS_ARCHIVE_SIZE = 0x40;
constexpr u8 TYPE_COMMENT_HEADER = 2;

// This runs only for archives whose header states no size; their end has to be found in the
// written data.
void file_check_arj(file_recovery* file) { file_trim_after_footer(file, arj_end_header, sizeof arj_end_header, 0); }

int header_test_arj(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The 24 bytes cover the last field read below, the four-byte archive size at offset 20.
  if (!block_has(block, size, 0, arj_signature, sizeof arj_signature) || size < 24) return 0;
  const u16 basic_size = le16(block + 2);
  const u8 version = block[5], needed = block[6], flags = block[8];
  if (basic_size == 0 || basic_size > MAX_BASIC_HEADER || needed > version || version > 12) return 0;
  // The main header has type 2, so a member's header, which shares the signature, does not start a
  // new file.
  if ((flags & FLAG_GARBLED) != 0 || block[10] != TYPE_COMMENT_HEADER) return 0;
  accept_named(fresh, "arj");
  const u32 created = le32(block + 12), modified = le32(block + 16);
  fresh->file_time = created > modified ? created : modified;
  if ((flags & FLAG_HAS_ARCHIVE_SIZE) != 0)
    end_at_size(fresh, le32(block + 20));
  else
    fresh->file_check = file_check_arj;
  return 1;
}

void register_arj(format_tally* tally) {
  register_signature(0, arj_signature, sizeof arj_signature, header_test_arj, tally);
}

}  // namespace

const format_descriptor format_arj = {"arj", "ARJ archive", 0, 2147483647, 1, 1, register_arj};
