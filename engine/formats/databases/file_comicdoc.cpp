// Comic Life documents: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Eight bytes of plain text; the bytes behind them, 01 00 in the test, are not compared.
const u8 comicdoc_signature[] = {0x66, 0x4C, 0x6D, 0x43, 0x30, 0x30, 0x30, 0x31};  // fLmC0001

// Nothing beyond the name is set on a match, so no end is derived from the content.
int header_test_comicdoc(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, comicdoc_signature, sizeof comicdoc_signature) ? accept_named(fresh, "comicdoc") : 0;
}

void register_comicdoc(format_tally* tally) {
  register_signature(0, comicdoc_signature, sizeof comicdoc_signature, header_test_comicdoc, tally);
}

}  // namespace

const format_descriptor format_comicdoc = {"comicdoc", "Comic Life", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_comicdoc};
