// ConceptDraw documents: the first byte tells a library (cdl), a diagram (cdd) or a template (cdt).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 cdt_signature[] = {'C', 'O', 'N', 'C', 'E', 'P', 'T'};
constexpr u32 SIGNATURE_AT = 12;

int header_test_cdt(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, cdt_signature, sizeof cdt_signature)) return 0;
  return accept_named(fresh, block[0] == 0xEE ? "cdl" : block[0] == 0xEF ? "cdd" : "cdt");
}

void register_cdt(format_tally* tally) {
  register_signature(SIGNATURE_AT, cdt_signature, sizeof cdt_signature, header_test_cdt, tally);
}

}  // namespace

const format_descriptor format_cdt = {"cdt", "cdl/cdt/cdd Concept Draw", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_cdt};
