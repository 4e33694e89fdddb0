// Lotus 1-2-3 worksheets: the beginning-of-file record of the older "wks" and of the "wk4" format.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Recognises two worksheet generations through one header test, registered once for each
// signature, and picks the extension by the one that matches.
const u8 wks_signature[] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00};
const u8 wk4_signature[] = {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00};

// The order of the two tests does not matter: the signatures already differ in their third byte,
// 0x02 against 0x1A, so a block can match at most one.
int header_test_wks(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, wks_signature, sizeof wks_signature)) return accept_named(fresh, "wks");
  if (block_has(block, size, 0, wk4_signature, sizeof wk4_signature)) return accept_named(fresh, "wk4");
  return 0;
}

void register_wks(format_tally* tally) {
  register_signature(0, wks_signature, sizeof wks_signature, header_test_wks, tally);
  register_signature(0, wk4_signature, sizeof wk4_signature, header_test_wks, tally);
}

}  // namespace

const format_descriptor format_wks = {"wks", "Lotus 1-2-3", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wks};
