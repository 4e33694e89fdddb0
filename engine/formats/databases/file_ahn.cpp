// Ahnenblatt family trees: a "dbf" tag, then the program's name 8 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The index looks for the longer name at this offset, not for the short tag at 0; both uses of the
// constant must agree.
constexpr u32 SIGNATURE_AT = 8;
const u8 ahn_signature[] = {'A', 'H', 'N', 'E', 'N', 'B', 'L', 'A', 'T', 'T'};
// The zero byte is part of the tag, so four bytes are compared.
const u8 ahn_tag[] = {'d', 'b', 'f', 0x00};

// Both the tag and the name must match; bytes 4 to 7 between them are not looked at.
int header_test_ahn(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, ahn_tag, sizeof ahn_tag) ||
      !block_has(block, size, SIGNATURE_AT, ahn_signature, sizeof ahn_signature))
    return 0;
  return accept_named(fresh, "ahn");
}

void register_ahn(format_tally* tally) {
  register_signature(SIGNATURE_AT, ahn_signature, sizeof ahn_signature, header_test_ahn, tally);
}

}  // namespace

const format_descriptor format_ahn = {"ahn", "Ahnenblatt", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ahn};
