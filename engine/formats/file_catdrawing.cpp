// CATIA drawings: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The two closing zero bytes belong to the signature. It is a byte array and not a string, so
// sizeof gives exactly these 9 bytes with no terminator added.
const u8 catdrawing_signature[] = {0x56, 0x35, 0x5F, 0x43, 0x46, 0x56, 0x32, 0x00, 0x00};  // V5_CFV2..

int header_test_catdrawing(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, catdrawing_signature, sizeof catdrawing_signature)
             ? accept_named(fresh, "catdrawing")
             : 0;
}

void register_catdrawing(format_tally* tally) {
  register_signature(0, catdrawing_signature, sizeof catdrawing_signature, header_test_catdrawing, tally);
}

}  // namespace

// Defined last because register_catdrawing is local to the unnamed namespace above and has to be
// declared first.
const format_descriptor format_catdrawing = {"catdrawing", "CATIA", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_catdrawing};
