// Sigma/Foveon raw pictures: recognised by their header and rotation; no size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Backs up a signature of only four bytes with a second check: the little-endian rotation at
// offset 36 must be a quarter turn, 0, 90, 180 or 270. The minimum of 40 bytes is where that field
// ends.
const u8 x3f_signature[] = {'F', 'O', 'V', 'b'};

int header_test_x3f(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 40 || !block_has(block, size, 0, x3f_signature, sizeof x3f_signature)) return 0;
  const u32 rotation = le32(block + 36);
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 0;
  return accept_named(fresh, "x3f");
}

void register_x3f(format_tally* tally) {
  register_signature(0, x3f_signature, sizeof x3f_signature, header_test_x3f, tally);
}

}  // namespace

const format_descriptor format_x3f = {"x3f", "Sigma/Foveon X3 raw picture", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_x3f};
