// QEMU copy-on-write images, versions 1 and 2; version 1 carries its modification time.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Both versions share one header test, which works out for itself which signature matched. Neither
// version gets a size or an end check from it.
const u8 qcow1_signature[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x01};
const u8 qcow2_signature[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x02};

int header_test_cow(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Version 2 is accepted at once because none of its fields are read.
  if (block_has(block, size, 0, qcow2_signature, sizeof qcow2_signature)) return accept_named(fresh, "cow");
  // The time is read from bytes 20 to 23, so a version 1 block needs at least 24 bytes.
  if (!block_has(block, size, 0, qcow1_signature, sizeof qcow1_signature) || size < 24) return 0;
  accept_named(fresh, "cow");
  fresh->file_time = be32(block + 20);
  return 1;
}

void register_cow(format_tally* tally) {
  register_signature(0, qcow1_signature, sizeof qcow1_signature, header_test_cow, tally);
  register_signature(0, qcow2_signature, sizeof qcow2_signature, header_test_cow, tally);
}

}  // namespace

const format_descriptor format_cow = {"cow", "Qemu Image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_cow};
