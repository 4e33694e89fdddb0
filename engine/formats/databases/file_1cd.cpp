// 1C:Enterprise 8 databases: the header gives the file's length in 4096-byte pages.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 onecd_signature[] = {'1', 'C', 'D', 'B', 'M', 'S', 'V', '8', 0x08};
// Being 64 bits wide, it keeps the product with the page count from wrapping: 1,048,576 pages are
// 4 GiB, which 32 bits would turn into 0.
constexpr u64 PAGE = 4096;

// The size test comes before the page count is read, since that field takes up bytes 12 to 15.
int header_test_1cd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, onecd_signature, sizeof onecd_signature) || size < 16) return 0;
  accept_named(fresh, "1cd");
  end_at_size(fresh, le32(block + 12) * PAGE);
  return 1;
}

void register_1cd(format_tally* tally) {
  register_signature(0, onecd_signature, sizeof onecd_signature, header_test_1cd, tally);
}

}  // namespace

const format_descriptor format_1cd = {"1cd", "Russian Finance 1C:Enterprise 8", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_1cd};
