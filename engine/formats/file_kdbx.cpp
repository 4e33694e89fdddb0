// KeePass 2 password databases.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_kdbx = {"kdbx", "KeePassX", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_kdbx};

namespace {
// Same as the KeePass 1 signature except for 0x67 in the fifth byte, so that byte must take part
// in the match.
const u8 kdbx_signature[] = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};
constexpr u64 KDBX_MIN_SIZE = 124;
}  // namespace

void register_kdbx(format_tally* tally) {
  register_signature(0, kdbx_signature, sizeof kdbx_signature, header_test_kdbx, tally);
}

// The block is not looked at again: acceptance rests on the eight bytes registered for offset 0.
int header_test_kdbx(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_named(fresh, "kdbx");
  fresh->min_size = KDBX_MIN_SIZE;
  return 1;
}
