// Oracle export dumps: named by their signature; they end where the next file starts.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dmp_signature[] = {0x03, 0x00, 0x01, 'E', 'X', 'P', 'O', 'R', 'T', ':', 'V'};

int header_test_dmp(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, dmp_signature, sizeof dmp_signature) ? accept_named(fresh, "dmp") : 0;
}

void register_dmp(format_tally* tally) {
  register_signature(0, dmp_signature, sizeof dmp_signature, header_test_dmp, tally);
}

}  // namespace

const format_descriptor format_dmp = {"dmp", "Oracle Dump (export)", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dmp};
