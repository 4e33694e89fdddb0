// Diablo II saved characters: the header holds the file's size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 d2s_signature[] = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0x00, 0x00, 0x00};

// Twelve bytes are needed because the size is read from bytes 8 to 11, behind the signature.
int header_test_d2s(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, d2s_signature, sizeof d2s_signature) || size < 12) return 0;
  accept_named(fresh, "d2s");
  // The field counts the whole file, header included: a stored 900 ends it at byte 900.
  end_at_size(fresh, le32(block + 8));
  return 1;
}

void register_d2s(format_tally* tally) {
  register_signature(0, d2s_signature, sizeof d2s_signature, header_test_d2s, tally);
}

}  // namespace

const format_descriptor format_d2s = {"d2s", "Diablo II", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_d2s};
