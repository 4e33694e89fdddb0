// dump/restore archives: the tape header record (type 1) with the old or new magic at 24.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Either magic leads to the same header test, which also wants the record type and takes the file
// time from the header. No end is worked out.
constexpr u32 MAGIC_AT = 24;
const u8 dump_old_magic[] = {0x6B, 0xEA, 0x00, 0x00};  // 60011
const u8 dump_new_magic[] = {0x6C, 0xEA, 0x00, 0x00};  // 60012
constexpr u32 TAPE_HEADER = 1;

int header_test_dump(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const bool magic =
      block_has(block, size, MAGIC_AT, dump_old_magic, 4) || block_has(block, size, MAGIC_AT, dump_new_magic, 4);
  // The magic is tested first: a match at 24 to 27 means that the type at 0 and the time at 4 lie
  // inside the block.
  if (!magic || le32(block) != TAPE_HEADER) return 0;
  accept_named(fresh, "dump");
  fresh->file_time = le32(block + 4);
  return 1;
}

void register_dump(format_tally* tally) {
  register_signature(MAGIC_AT, dump_old_magic, sizeof dump_old_magic, header_test_dump, tally);
  register_signature(MAGIC_AT, dump_new_magic, sizeof dump_new_magic, header_test_dump, tally);
}

}  // namespace

// The size limit is 2^33 - 1, one byte under 8 GiB.
const format_descriptor format_dump = {"dump", "Dump/Restore archive", 0, 8589934591ULL, 1, 1, register_dump};
