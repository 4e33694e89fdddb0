// Agelong Tree / Abs0lute databases: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The fourth character is the digit zero, not the letter O.
const u8 atd_signature[] = {0x41, 0x42, 0x53, 0x30, 0x4C, 0x55, 0x54, 0x45,
                            0x44, 0x41, 0x54, 0x41, 0x42, 0x41, 0x53, 0x45};  // ABS0LUTEDATABASE

int header_test_atd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, atd_signature, sizeof atd_signature) ? accept_named(fresh, "atd") : 0;
}

void register_atd(format_tally* tally) {
  register_signature(0, atd_signature, sizeof atd_signature, header_test_atd, tally);
}

}  // namespace

const format_descriptor format_atd = {
    "atd", "Agelong Tree Database/Abs0luteDatabase", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_atd};
