// Canon catalogs (a DCIM path one byte in): recognised so that they are not taken for part of
// another file; nothing is written (the format is not recoverable).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr u32 SIGNATURE_AT = 1;
const u8 ctg_signature[] = {':', '\\', 'D', 'C', 'I', 'M', '\\'};

int header_test_ctg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, SIGNATURE_AT, ctg_signature, sizeof ctg_signature) ? accept_named(fresh, "ctg") : 0;
}

void register_ctg(format_tally* tally) {
  register_signature(SIGNATURE_AT, ctg_signature, sizeof ctg_signature, header_test_ctg, tally);
}

}  // namespace

const format_descriptor format_ctg = {"ctg", "Canon catalog", 0, 4634, 0, 1, register_ctg};
