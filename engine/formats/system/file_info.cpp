// ZoomBrowser thumbnail information files: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// All 20 bytes have to match at offset 0. This long run is the only evidence asked for, so
// shortening it would let more unrelated data through.
const u8 info_signature[] = {0x7A, 0x62, 0x65, 0x78, 0x04, 0x00, 0x00, 0x4C, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

int header_test_info(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Only the name is set: no size is read and no data or file check is installed, so this test
  // does not determine where the file ends.
  return block_has(block, size, 0, info_signature, sizeof info_signature) ? accept_named(fresh, "info") : 0;
}

void register_info(format_tally* tally) {
  register_signature(0, info_signature, sizeof info_signature, header_test_info, tally);
}

}  // namespace

const format_descriptor format_info = {"info", "ZoomBrowser Thumbnail info", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                       register_info};
