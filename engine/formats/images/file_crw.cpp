// Canon raw pictures (CIFF): a heap that ends 14 bytes after its last 0A 30 pair.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 crw_little_endian[] = {'I', 'I'};
const u8 crw_big_endian[] = {'M', 'M'};
const u8 crw_heap[] = {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
const u8 crw_footer[] = {0x0A, 0x30};

void file_check_crw(file_recovery* file) { file_trim_after_footer(file, crw_footer, sizeof crw_footer, 12); }

int header_test_crw(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The byte order mark is only compared, not remembered, because no multi-byte number is read
  // from this header.
  if (!block_has(block, size, 0, crw_little_endian, 2) && !block_has(block, size, 0, crw_big_endian, 2)) return 0;
  // The two-byte marks are shared with other formats such as TIFF, so this text at offset 6
  // decides.
  if (!block_has(block, size, 6, crw_heap, sizeof crw_heap)) return 0;
  accept_named(fresh, "crw");
  // The header test sets no size, so where the file ends is settled by this check from the footer
  // in the output.
  fresh->file_check = file_check_crw;
  return 1;
}

void register_crw(format_tally* tally) {
  register_signature(0, crw_little_endian, sizeof crw_little_endian, header_test_crw, tally);
  register_signature(0, crw_big_endian, sizeof crw_big_endian, header_test_crw, tally);
}

}  // namespace

const format_descriptor format_crw = {"crw", "Canon Raw picture", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_crw};
