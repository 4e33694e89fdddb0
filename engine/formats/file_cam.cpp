// Casio QV camera pictures: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 cam_signature[] = {0x07, 0x20, 0x4D, 0x4D};  // . MM

// The four signature bytes are the whole test. On a match the result of accept_named is passed on
// as the answer, otherwise 0 refuses the block.
int header_test_cam(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, cam_signature, sizeof cam_signature) ? accept_named(fresh, "cam") : 0;
}

void register_cam(format_tally* tally) {
  register_signature(0, cam_signature, sizeof cam_signature, header_test_cam, tally);
}

}  // namespace

// The limit is 10 * 1024 * 1024 bytes, or 10 MiB; the header test reads no length from the
// picture.
const format_descriptor format_cam = {"cam", "Casio QV Digital Camera Image", 0, 10485760, 1, 1, register_cam};
