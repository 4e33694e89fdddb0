// "DB" files of the 19 01 00 08 02 20 signature.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Accepts a block that starts with the six signature bytes and names the file "DB". The descriptor
// leads to register_DB, which ties the signature at offset 0 to header_test_DB; the description is
// left empty.
const format_descriptor format_DB = {"DB", "", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_DB};

namespace {
const u8 db_signature[] = {0x19, 0x01, 0x00, 0x08, 0x02, 0x20};
}  // namespace

void register_DB(format_tally* tally) { register_signature(0, db_signature, sizeof db_signature, header_test_DB, tally); }

int header_test_DB(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, db_signature, sizeof db_signature)) return 0;
  accept_named(fresh, "DB");
  return 1;
}
