// KeePass 1 password databases.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// The descriptor ties the extension to register_kdb, which hands its own tally on to the signature
// index.
const format_descriptor format_kdb = {"kdb", "KeePassX", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_kdb};

namespace {
// The fifth byte, 0x65, tells these files from KeePass 2 databases, which have 0x67 there and
// agree in the other seven.
const u8 kdb_signature[] = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};
constexpr u64 KDB_HEADER_SIZE = 124;
}  // namespace

void register_kdb(format_tally* tally) { register_signature(0, kdb_signature, sizeof kdb_signature, header_test_kdb, tally); }

int header_test_kdb(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, kdb_signature, sizeof kdb_signature)) return 0;
  accept_named(fresh, "kdb");
  fresh->min_size = KDB_HEADER_SIZE;
  return 1;
}
