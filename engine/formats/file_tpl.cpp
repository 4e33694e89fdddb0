// Adobe tool presets: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The three zero bytes count as well, since sizeof passes all seven bytes to both the registration
// and the test.
const u8 tpl_signature[] = {0x38, 0x42, 0x54, 0x50, 0x00, 0x00, 0x00};  // 8BTP...

// Reads no length from the header and sets no check of its own; on a match, accept_named's result
// is the answer.
int header_test_tpl(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, tpl_signature, sizeof tpl_signature) ? accept_named(fresh, "tpl") : 0;
}

void register_tpl(format_tally* tally) {
  register_signature(0, tpl_signature, sizeof tpl_signature, header_test_tpl, tally);
}

}  // namespace

const format_descriptor format_tpl = {"tpl", "Adobe Tool Preset", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_tpl};
