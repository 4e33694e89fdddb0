// Windows Media Center recordings: the header gives the size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 wtv_signature[] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                            0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
// The signature recurs in the first sectors of a recording.
constexpr u64 WTV_HEADER_AREA = 12288;

int header_test_wtv(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (!block_has(block, size, 0, wtv_signature, sizeof wtv_signature) || size < 94) return 0;
  if (file_format_is(current, "wtv") && current->file_size <= WTV_HEADER_AREA) return 0;
  accept_named(fresh, "wtv");
  end_at_size(fresh, le32(block + 90) >> 4);
  return 1;
}

void register_wtv(format_tally* tally) {
  register_signature(0, wtv_signature, sizeof wtv_signature, header_test_wtv, tally);
}

}  // namespace

const format_descriptor format_wtv = {"wtv", "Windows Media Center TV", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wtv};
