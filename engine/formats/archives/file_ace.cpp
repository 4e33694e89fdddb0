// ACE archives: a chain of blocks, each with a header CRC, walked in the written file.
#include <cstring>

#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ace_signature[] = {'*', '*', 'A', 'C', 'E', '*', '*'};
constexpr u32 SIGNATURE_AT = 7;
constexpr u32 BLOCK_HEAD = 11;  // CRC, header size, type, flags, added size
constexpr u16 FLAG_ADDED_SIZE = 0x0001;
constexpr u32 CRC_PIECE = 4096;

bool known_block_type(u8 type) { return type == 0 || type == 1 || type == 2 || type == 5; }

// The low 16 bits of the CRC-32 (preset, not inverted) of the header_size bytes at offset.
bool header_crc_matches(std::FILE* file, u64 offset, u16 header_size, u16 stored) {
  u8 piece[CRC_PIECE];
  u32 crc = 0xFFFFFFFF;
  for (u32 done = 0; done < header_size;) {
    const u32 length = header_size - done < CRC_PIECE ? header_size - done : CRC_PIECE;
    if (read_file_at(file, offset + done, piece, length) != length) return false;
    crc = crc32_update(crc, piece, length);
    done += length;
  }
  return (crc & 0xFFFF) == stored;
}

// Walks the blocks. Nothing marks an archive's end but zero padding, so once the main header has
// passed, the first block that fails (the data that follows the archive) ends the file after the
// last block that passed.
void file_check_ace(file_recovery* file) {
  const u64 written = file->file_size;
  u64 end = 0;
  file->ok_offset = 0;
  file->error_offset = 0;
  for (;;) {
    u8 head[BLOCK_HEAD] = {};
    const std::size_t got = read_file_at(file->output_file, end, head, sizeof head);
    if (got == 0) break;
    const u16 header_size = le16(head + 2);
    const u8 type = head[4];
    if (got == sizeof head && type == 0 && header_size == 0) break;  // zero padding after the archive
    u64 next = end + 4 + header_size;
    if ((le16(head + 5) & FLAG_ADDED_SIZE) != 0) next += le32(head + 7);
    const bool sound = got == sizeof head && known_block_type(type) && header_size >= 3 && next <= written &&
                       header_crc_matches(file->output_file, end + 4, header_size, le16(head));
    if (!sound) break;  // a failed main header leaves end 0: the file is rejected
    end = next;
  }
  file->file_size = end;
}

int header_test_ace(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, ace_signature, sizeof ace_signature)) return 0;
  if (le16(block + 2) < 3 || block[4] != 0) return 0;
  accept_named(fresh, "ace");
  fresh->min_size = 30;
  fresh->file_check = file_check_ace;
  return 1;
}

void register_ace(format_tally* tally) {
  register_signature(SIGNATURE_AT, ace_signature, sizeof ace_signature, header_test_ace, tally);
}

}  // namespace

const format_descriptor format_ace = {"ace", "ACE archive", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ace};
