// Compiled Visual Studio resources: recognised by the empty first entry.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 res_signature[] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

// The fourteen bytes decide alone: a block that is shorter or differs in one of them gives 0, and
// no size or time is set here.
int header_test_res(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, res_signature, sizeof res_signature) ? accept_named(fresh, "res") : 0;
}

void register_res(format_tally* tally) {
  // The same array goes to the index and to the test, so the two cannot come to disagree.
  register_signature(0, res_signature, sizeof res_signature, header_test_res, tally);
}

}  // namespace

const format_descriptor format_res = {"res", "Microsoft Visual Studio Resource file", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_res};
