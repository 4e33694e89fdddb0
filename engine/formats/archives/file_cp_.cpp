// Files packed by the MS-DOS COMPRESS tool (SZDD): recognised by their magic.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 cp__signature[] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 0x41};  // SZDD..'3A

int header_test_cp_(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, cp__signature, sizeof cp__signature) ? accept_named(fresh, "cp_") : 0;
}

void register_cp_(format_tally* tally) {
  register_signature(0, cp__signature, sizeof cp__signature, header_test_cp_, tally);
}

}  // namespace

const format_descriptor format_cp_ = {"cp_", "MS compress file (SZDD)", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_cp_};
