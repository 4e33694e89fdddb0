// AppleSingle and AppleDouble files.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_apple = {"apple", "AppleSingle/AppleDouble", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_apple};

namespace {
// All eight bytes have to match at offset 0, so a file that shares just the first four is refused.
const u8 apple_signature[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
}  // namespace

void register_apple(format_tally* tally) {
  register_signature(0, apple_signature, sizeof apple_signature, header_test_apple, tally);
}

// Compares the signature itself instead of relying on the registration, so the answer is also
// right for a block that was not preselected.
int header_test_apple(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, apple_signature, sizeof apple_signature)) return 0;
  accept_named(fresh, "apple");
  return 1;
}
