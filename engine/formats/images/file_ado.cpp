// Adobe duotone options: recognised by their version and the name of their first ink.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ado_signature[] = {0x05, 'B', 'l', 'a', 'c', 'k', 0x00, 0x00};
const u8 ado_version[] = {0x00, 0x01};
// The signature covers offsets 44 to 51, far from the version at the start of the file.
constexpr u32 SIGNATURE_AT = 44;

int header_test_ado(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, ado_signature, sizeof ado_signature)) return 0;
  // The index is given only the signature at 44, so the version at offset 0 is tested here; fresh
  // is left untouched unless both match.
  return block_has(block, size, 0, ado_version, sizeof ado_version) ? accept_named(fresh, "ado") : 0;
}

void register_ado(format_tally* tally) {
  register_signature(SIGNATURE_AT, ado_signature, sizeof ado_signature, header_test_ado, tally);
}

}  // namespace

const format_descriptor format_ado = {"ado", "Adobe Duotone Options", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ado};
