// bzip2 streams: "BZh", the block size digit and the first block's magic.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 bz2_signature[] = {'B', 'Z', 'h'};
// This magic opens a compressed block. An empty stream has the end-of-stream magic in its place
// and is not recognised.
const u8 bz2_block_magic[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};

int header_test_bz2(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Ten bytes are the three letters, the digit and the six-byte magic.
  if (!block_has(block, size, 0, bz2_signature, sizeof bz2_signature) || size < 10 || block[3] < '0') return 0;
  // No size or file check is set, since the header does not state the compressed length.
  return block_has(block, size, 4, bz2_block_magic, sizeof bz2_block_magic) ? accept_named(fresh, "bz2") : 0;
}

void register_bz2(format_tally* tally) {
  register_signature(0, bz2_signature, sizeof bz2_signature, header_test_bz2, tally);
}

}  // namespace

const format_descriptor format_bz2 = {"bz2", "bzip2 compressed data", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_bz2};
