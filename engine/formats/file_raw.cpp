// Contax RAW pictures: recognised by the maker tag 25 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Seven bytes, at offsets 25 to 31 of the block.
const u8 raw_signature[] = {0x41, 0x52, 0x45, 0x43, 0x4F, 0x59, 0x4B};  // ARECOYK

int header_test_raw(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The answer of accept_named is passed on as the test's own.
  return block_has(block, size, 25, raw_signature, sizeof raw_signature) ? accept_named(fresh, "raw") : 0;
}

// The offset 25 here and in header_test_raw must stay the same.
void register_raw(format_tally* tally) {
  register_signature(25, raw_signature, sizeof raw_signature, header_test_raw, tally);
}

}  // namespace

// Stands last because register_raw is local to this file and must be declared before it is used.
const format_descriptor format_raw = {"raw", "Contax picture RAW", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_raw};
