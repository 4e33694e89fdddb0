// Binvox voxel files: recognised by their text header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The dot in the text stands for a line feed (0x0A). It pins the version to exactly 1: "#binvox
// 10" differs at byte 9, and so does a header with a carriage return there.
const u8 binvox_signature[] = {0x23, 0x62, 0x69, 0x6E, 0x76, 0x6F, 0x78,
                               0x20, 0x31, 0x0A, 0x64, 0x69, 0x6D, 0x20};  // #binvox 1.dim

int header_test_binvox(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, binvox_signature, sizeof binvox_signature) ? accept_named(fresh, "binvox") : 0;
}

// The test compares the same 14 bytes from offset 0 that are registered here.
void register_binvox(format_tally* tally) {
  register_signature(0, binvox_signature, sizeof binvox_signature, header_test_binvox, tally);
}

}  // namespace

const format_descriptor format_binvox = {"binvox", "Binvox Voxel File", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_binvox};
