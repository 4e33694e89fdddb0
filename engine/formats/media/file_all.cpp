// Cubase song files: named by their signature; they end where the next file starts.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 all_signature[] = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};

int header_test_all(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, all_signature, sizeof all_signature)) return 0;
  accept_named(fresh, "all");
  fresh->min_size = 122;
  return 1;
}

void register_all(format_tally* tally) {
  register_signature(0, all_signature, sizeof all_signature, header_test_all, tally);
}

}  // namespace

const format_descriptor format_all = {"all", "Cubase Song file: .all", 0, 52428800, 1, 1, register_all};
