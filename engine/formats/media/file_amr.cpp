// Adaptive Multi-Rate speech: named by its magic; it ends where the next file starts.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 amr_signature[] = {'#', '!', 'A', 'M', 'R', '\n'};

int header_test_amr(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, amr_signature, sizeof amr_signature)) return 0;
  accept_named(fresh, "amr");
  return 1;
}

void register_amr(format_tally* tally) {
  register_signature(0, amr_signature, sizeof amr_signature, header_test_amr, tally);
}

}  // namespace

const format_descriptor format_amr = {"amr", "Adaptive Multi-Rate", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_amr};
