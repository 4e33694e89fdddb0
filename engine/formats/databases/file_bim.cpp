// Broadcast interface modules (Professional Disc): recognised by their header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Four binary bytes, then 28 bytes of text, 32 in all; the match stops before whatever follows the
// text, such as ":edl".
const u8
    bim_signature[] = {0x00, 0x1F, 0x01, 0x34, 0x75, 0x72, 0x6E, 0x3A, 0x73, 0x63, 0x68,
                       0x65, 0x6D, 0x61, 0x73, 0x2D, 0x70, 0x72, 0x6F, 0x66, 0x65, 0x73,
                       0x73, 0x69, 0x6F, 0x6E, 0x61, 0x6C, 0x44, 0x69, 0x73, 0x63};  // ...4urn:schemas-professionalDisc

// The whole signature has to match, as the four leading bytes alone would say little; no length is
// taken from the header, so the end stays open.
int header_test_bim(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, bim_signature, sizeof bim_signature) ? accept_named(fresh, "bim") : 0;
}

void register_bim(format_tally* tally) {
  register_signature(0, bim_signature, sizeof bim_signature, header_test_bim, tally);
}

}  // namespace

const format_descriptor format_bim = {"bim", "Broadcast Interface Module", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_bim};
