// Windows imaging (WIM) files: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The eight signature bytes decide alone, and a match gets a name but no size or end check. The
// three zeros are part of the match, so the bare letters in a text do not start a file.
const u8 wim_signature[] = {0x4D, 0x53, 0x57, 0x49, 0x4D, 0x00, 0x00, 0x00};  // MSWIM...

int header_test_wim(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, wim_signature, sizeof wim_signature) ? accept_named(fresh, "wim") : 0;
}

void register_wim(format_tally* tally) {
  register_signature(0, wim_signature, sizeof wim_signature, header_test_wim, tally);
}

}  // namespace

const format_descriptor format_wim = {"wim", "Windows imaging (WIM) image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wim};
