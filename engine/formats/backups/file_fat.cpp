// FAT directory clusters: a "." entry followed by a ".." entry. They are recognised so that the
// cluster is not taken for part of another file, but nothing is written (the format is not
// recoverable).
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/time_convert.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dot_entry[] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const u8 dotdot_entry[] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr u32 ENTRY_SIZE = 32;

int data_check_fat(const u8*, u32 size, file_recovery* file) {
  file->calculated_size = size / 2;
  return DATA_CHECK_END;
}

int header_test_fat(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, dot_entry, sizeof dot_entry) ||
      !block_has(block, size, ENTRY_SIZE, dotdot_entry, sizeof dotdot_entry))
    return 0;
  accept_named(fresh, "fat");
  fresh->data_check = data_check_fat;
  fresh->file_check = file_check_exact_size;
  fresh->file_time = dos_time_to_unix(le16(block + 24), le16(block + 22));
  return 1;
}

void register_fat(format_tally* tally) { register_signature(0, dot_entry, sizeof dot_entry, header_test_fat, tally); }

}  // namespace

const format_descriptor format_fat = {"fat", "FAT subdirectory", 0, DEFAULT_SIZE_LIMIT, 0, 1, register_fat};
