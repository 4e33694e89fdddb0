// Adobe InDesign documents: sized from their page count, kept at most 40 KiB past that size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/media/unlisted_formats.h"
#include "engine/formats/named_format.h"

namespace {

// The master page class id, then "DOCUMENT".
const u8 indd_signature[] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                             0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
// Byte offset of a little-endian 32-bit count.
constexpr u32 PAGE_COUNT = 280;
constexpr u64 PAGE = 4096;
constexpr u64 TAIL_ALLOWED = 40960;

void file_check_indd(file_recovery* file) {
  // A file shorter than its calculated size gets size 0; one within the allowance keeps the size
  // it has. With a calculated size of 40960, a file of 40959 bytes becomes 0, 81920 stays and
  // 90000 is cut to 81920.
  if (file->file_size < file->calculated_size)
    file->file_size = 0;
  else if (file->file_size > file->calculated_size + TAIL_ALLOWED)
    file->file_size = file->calculated_size + TAIL_ALLOWED;
}

int header_test_indd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature covers just 24 bytes, so the second test is what keeps the four-byte read at
  // offset 280 inside the block.
  if (!block_has(block, size, 0, indd_signature, sizeof indd_signature) || size < PAGE_COUNT + 4) return 0;
  accept_named(fresh, "indd");
  // Widened before the addition so that a count of 0xFFFFFFFF does not wrap to 0. A count of 9
  // gives 10 pages, 40960 bytes.
  fresh->calculated_size = (u64{le32(block + PAGE_COUNT)} + 1) * PAGE;
  fresh->file_check = file_check_indd;
  return 1;
}

void register_indd(format_tally* tally) {
  register_signature(0, indd_signature, sizeof indd_signature, header_test_indd, tally);
}

}  // namespace

const format_descriptor format_indd = {"indd", "InDesign File", 8192, DEFAULT_SIZE_LIMIT, 1, 1, register_indd};
