// Norton Ghost images: the magic and eight fixed bytes.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The short magic finds candidates, and the header test confirms them with the fixed bytes before
// naming the file.
const u8 gho_signature[] = {0xFE, 0xEF, 0x01};
const u8 gho_fixed[] = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

int header_test_gho(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Bytes 3 to 7 are not compared and may hold anything; the second match covers bytes 8 to 15.
  if (!block_has(block, size, 0, gho_signature, sizeof gho_signature) || !block_has(block, size, 8, gho_fixed, 8))
    return 0;
  return accept_named(fresh, "gho");
}

void register_gho(format_tally* tally) {
  register_signature(0, gho_signature, sizeof gho_signature, header_test_gho, tally);
}

}  // namespace

const format_descriptor format_gho = {"gho", "Ghost", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_gho};
