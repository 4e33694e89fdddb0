// Guitar Pro 5 scores: they end with a fixed 13-byte trailer.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Matches a score by its 23 opening bytes and, on a match, attaches file_check_gp5 as the finish
// check, which has the written file cut after its trailer.
const u8 gp5_signature[] = {0x18, 'F', 'I', 'C', 'H', 'I', 'E', 'R', ' ', 'G', 'U', 'I',
                            'T',  'A', 'R', ' ', 'P', 'R', 'O', ' ', 'v', '5', '.'};
const u8 gp5_trailer[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};

void file_check_gp5(file_recovery* file) {
  // A size of 0 means the file is already rejected, so there is no end to look for. The last
  // argument of 0 asks for no extra bytes after the 13 of the trailer.
  if (file->file_size != 0) file_trim_after_footer(file, gp5_trailer, sizeof gp5_trailer, 0);
}

int header_test_gp5(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, gp5_signature, sizeof gp5_signature)) return 0;
  accept_named(fresh, "gp5");
  fresh->file_check = file_check_gp5;
  return 1;
}

void register_gp5(format_tally* tally) {
  register_signature(0, gp5_signature, sizeof gp5_signature, header_test_gp5, tally);
}

}  // namespace

const format_descriptor format_gp5 = {"gp5", "Guitar Pro 5", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_gp5};
