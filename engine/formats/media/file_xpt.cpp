// Mozilla XPCOM type libraries: the header states the file length.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Spelled as single characters, so no terminating zero joins the 16 bytes that sizeof counts and
// the header test compares.
const u8 xpt_signature[] = {'X', 'P', 'C', 'O', 'M', '\n', 'T', 'y', 'p', 'e', 'L', 'i', 'b', '\r', '\n', 0x1A};

// The file length is big-endian at bytes 20 to 23, hence the 24-byte minimum: 00 00 01 00 there
// gives 256.
int header_test_xpt(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, xpt_signature, sizeof xpt_signature) || size < 24) return 0;
  accept_named(fresh, "xpt");
  fresh->min_size = 65;
  end_at_size(fresh, be32(block + 20));
  return 1;
}

void register_xpt(format_tally* tally) {
  register_signature(0, xpt_signature, sizeof xpt_signature, header_test_xpt, tally);
}

}  // namespace

const format_descriptor format_xpt = {"xpt", "Mozilla XPCOM Type Library", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_xpt};
