// SQLite databases: recognised by their header text.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a block whose first 15 bytes are the header text and names the file "sqlite". The zero
// byte that ends this text in a real header is not part of the match.
const u8 sqlite_signature[] = {0x53, 0x51, 0x4C, 0x69, 0x74, 0x65, 0x20, 0x66,
                               0x6F, 0x72, 0x6D, 0x61, 0x74, 0x20, 0x33};  // SQLite format 3

// No length is read from the header and no finish check is set here.
int header_test_sqlite(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, sqlite_signature, sizeof sqlite_signature) ? accept_named(fresh, "sqlite") : 0;
}

void register_sqlite(format_tally* tally) {
  register_signature(0, sqlite_signature, sizeof sqlite_signature, header_test_sqlite, tally);
}

}  // namespace

const format_descriptor format_sqlite = {"sqlite", "SQLite", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_sqlite};
