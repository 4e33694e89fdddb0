// TurboTax returns: "TTFN" and two version bytes of 1.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a block that starts with these six bytes and names the file "tax". Both version bytes
// take part in the match, so a header with another version is refused.
const u8 tax_signature[] = {'T', 'T', 'F', 'N', 0x01, 0x01};

int header_test_tax(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, tax_signature, sizeof tax_signature) ? accept_named(fresh, "tax") : 0;
}

void register_tax(format_tally* tally) {
  register_signature(0, tax_signature, sizeof tax_signature, header_test_tax, tally);
}

}  // namespace

// The size limit is 100 x 1024 x 1024 bytes.
const format_descriptor format_tax = {"tax", "Turbo Tax", 0, 104857600, 1, 1, register_tax};
