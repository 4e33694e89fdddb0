// 7-Zip archives: the start header gives where the next header lies and how long it is.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 sevenzip_signature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr u64 START_HEADER_SIZE = 32;

int header_test_7z(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, sevenzip_signature, sizeof sevenzip_signature) || size < START_HEADER_SIZE) return 0;
  const u64 next_offset = le64(block + 12), next_size = le64(block + 20);
  // Sizes near 2^64 would wrap into a small, wrong end.
  if (next_offset > ~u64{0} - START_HEADER_SIZE || next_size > ~u64{0} - START_HEADER_SIZE - next_offset) return 0;
  accept_named(fresh, "7z");
  fresh->min_size = 31;
  end_at_size(fresh, START_HEADER_SIZE + next_offset + next_size);
  return 1;
}

void register_7z(format_tally* tally) {
  register_signature(0, sevenzip_signature, sizeof sevenzip_signature, header_test_7z, tally);
}

}  // namespace

const format_descriptor format_7z = {"7z", "7zip archive file", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_7z};
