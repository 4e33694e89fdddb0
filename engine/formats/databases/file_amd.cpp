// AlphaCAM files: drawings (amd, or atd for version 1.19) and tool files (amt, or att for 1.08).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 drawing_signature[] = {'L', 'i', 'c', 'o', 'm', '-', 'A', 'P', 'S', ' ', 'F', 'i', 'l', 'e', ' ', 'V'};
// Twenty bytes, ending with the space after "File"; the version is compared from byte 21, so byte
// 20 is left unchecked.
const u8 tool_signature[] = {'L', 'i', 'c', 'o', 'm', '-', 'A', 'P', 'S', ' ',
                             'T', 'o', 'o', 'l', ' ', 'F', 'i', 'l', 'e', ' '};

// Serves both signatures, so it first finds out which one the block starts with. The version then
// only picks the extension: a drawing with 1.19 becomes atd, and one with another version is still
// accepted, as amd.
int header_test_amd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, drawing_signature, sizeof drawing_signature))
    return accept_named(fresh, block_has(block, size, 16, "1.19", 4) ? "atd" : "amd");
  if (block_has(block, size, 0, tool_signature, sizeof tool_signature))
    return accept_named(fresh, block_has(block, size, 21, "1.08", 4) ? "att" : "amt");
  return 0;
}

void register_amd(format_tally* tally) {
  // Both signatures feed the same tally, so drawings and tool files count as one format.
  register_signature(0, drawing_signature, sizeof drawing_signature, header_test_amd, tally);
  register_signature(0, tool_signature, sizeof tool_signature, header_test_amd, tally);
}

}  // namespace

const format_descriptor format_amd = {"amd", "AlphaCAM (amd/amt/atd/att)", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_amd};
