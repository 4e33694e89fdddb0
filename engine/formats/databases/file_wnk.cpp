// Wink tutorials: "RPKWI" and the format byte 2.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a block that starts with these six bytes and names the file "wnk". The format byte is
// part of the match, so the five letters followed by another value are refused.
const u8 wnk_signature[] = {'R', 'P', 'K', 'W', 'I', 0x02};

int header_test_wnk(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, wnk_signature, sizeof wnk_signature) ? accept_named(fresh, "wnk") : 0;
}

void register_wnk(format_tally* tally) {
  register_signature(0, wnk_signature, sizeof wnk_signature, header_test_wnk, tally);
}

}  // namespace

const format_descriptor format_wnk = {"wnk", "Wink", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wnk};
