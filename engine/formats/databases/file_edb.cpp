// Exchange (ESE) databases: every header page copy carries the signature, and the shadow copy
// sits in the second 4096-byte page of the file.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr u32 SIGNATURE_AT = 4;
const u8 edb_signature[] = {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0x00, 0x00};
constexpr u64 SHADOW_HEADER_AT = 4096;

int header_test_edb(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, edb_signature, sizeof edb_signature)) return 0;
  if (file_format_is(current, "edb") && current->file_size == SHADOW_HEADER_AT) return 0;
  return accept_named(fresh, "edb");
}

void register_edb(format_tally* tally) {
  register_signature(SIGNATURE_AT, edb_signature, sizeof edb_signature, header_test_edb, tally);
}

}  // namespace

const format_descriptor format_edb = {"edb", "Exchange Database", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_edb};
