// MySQL MyISAM index files and table definitions (frm).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Recognises index files by four fixed bytes and table definitions by two bytes plus a closer look
// at the next four. The size limit of 0 means no limit.
const format_descriptor format_MYI = {"MYI", "MySQL (myi/frm)", 0, 0, 1, 1, register_MYI};

namespace {
const u8 myi_signature[] = {0xFE, 0xFE, 0x07, 0x01};
const u8 frm_signature[] = {0xFE, 0x01};
}  // namespace

void register_MYI(format_tally* tally) {
  register_signature(0, myi_signature, sizeof myi_signature, header_test_MYI, tally);
  register_signature(0, frm_signature, sizeof frm_signature, header_test_MYI, tally);
}

int header_test_MYI(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, myi_signature, sizeof myi_signature)) {
    accept_named(fresh, "MYI");
    return 1;
  }
  // The registered frm signature is just two bytes, so more are tested here: FE 01 0A 09 xx 00
  // passes with any fifth byte, while a third byte of 06 fails.
  if (size >= 6 && block[0] == 0xFE && block[1] == 0x01 && block[2] >= 7 && block[2] <= 10 && block[3] == 0x09 &&
      block[5] == 0x00) {
    accept_named(fresh, "frm");
    return 1;
  }
  return 0;
}
