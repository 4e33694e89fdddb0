// Sony Vegas projects: the header gives the size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 veg_signature[] = {'r', 'i', 'f', 'f', 0x2E};

// The 20-byte minimum covers the little-endian 32-bit size read from bytes 16 to 19: bytes 10 27
// 00 00 there give 10000. A refusal returns before accept_named or end_at_size is given fresh.
int header_test_veg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, veg_signature, sizeof veg_signature) || size < 20) return 0;
  accept_named(fresh, "veg");
  end_at_size(fresh, le32(block + 16));
  return 1;
}

void register_veg(format_tally* tally) {
  register_signature(0, veg_signature, sizeof veg_signature, header_test_veg, tally);
}

}  // namespace

const format_descriptor format_veg = {"veg", "Sony Vegas", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_veg};
