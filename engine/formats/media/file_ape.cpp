// Monkey's Audio files: named by their signature and version; they end where the next file starts.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ape_signature[] = {'M', 'A', 'C', ' '};

int header_test_ape(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, ape_signature, sizeof ape_signature) || size < 6) return 0;
  const u16 version = le16(block + 4);
  return version > 3000 && version < 6000 ? accept_named(fresh, "ape") : 0;
}

void register_ape(format_tally* tally) {
  register_signature(0, ape_signature, sizeof ape_signature, header_test_ape, tally);
}

}  // namespace

const format_descriptor format_ape = {"ape",       "Monkey's Audio compressed format", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_ape};
