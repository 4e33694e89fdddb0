// Apple Logic sampler instruments: a fixed header with "TBOS" 16 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 exs_signature[] = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};

int header_test_exs(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Two separate places must agree: the first 8 bytes, and "TBOS" at 16 to 19. Bytes 8 to 15 are
  // not examined.
  if (!block_has(block, size, 0, exs_signature, sizeof exs_signature) || !block_has(block, size, 16, "TBOS", 4))
    return 0;
  return accept_named(fresh, "exs");
}

void register_exs(format_tally* tally) {
  register_signature(0, exs_signature, sizeof exs_signature, header_test_exs, tally);
}

}  // namespace

// The size limit is 1024 * 1024 bytes, or 1 MiB.
const format_descriptor format_exs = {"exs", "Apple Logic", 0, 1048576, 1, 1, register_exs};
