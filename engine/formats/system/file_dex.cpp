// Dalvik executables: "dex" LF, a version, and the file's size in the header.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dex_signature[] = {'d', 'e', 'x', '\n'};

int header_test_dex(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Byte 7 is the NUL that closes the version digits after the signature. The size comes after 8
  // bytes of magic, a 4 byte checksum and a 20 byte SHA-1, hence offset 32 and at least 36 bytes.
  if (!block_has(block, size, 0, dex_signature, sizeof dex_signature) || size < 36 || block[7] != 0) return 0;
  accept_named(fresh, "dex");
  end_at_size(fresh, le32(block + 32));
  return 1;
}

void register_dex(format_tally* tally) {
  register_signature(0, dex_signature, sizeof dex_signature, header_test_dex, tally);
}

}  // namespace

const format_descriptor format_dex = {"dex", "Dalvik", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dex};
