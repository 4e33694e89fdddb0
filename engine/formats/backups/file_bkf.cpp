// Windows Backup (MTF) files: a tape header; the file ends 1024 bytes after its last "SFMB" (the
// soft file mark block).
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The header test accepts a tape header and sets a file check, which trims the finished file after
// its last soft file mark. There is no data check, so the end is not looked for while data is
// still coming in.
const u8 bkf_signature[] = {'T', 'A', 'P', 'E'};
const u8 soft_file_mark[] = {'S', 'F', 'M', 'B'};
const u8 zeros[8] = {};
constexpr u64 AFTER_MARK = 1020;

void file_check_bkf(file_recovery* file) {
  if (file->file_size > AFTER_MARK) file_trim_after_footer(file, soft_file_mark, sizeof soft_file_mark, AFTER_MARK);
}

int header_test_bkf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Four letters alone could be ordinary text, so bytes 20 to 27 and 36 to 39 must be zero as
  // well.
  if (!block_has(block, size, 0, bkf_signature, sizeof bkf_signature) || !block_has(block, size, 20, zeros, 8) ||
      !block_has(block, size, 36, zeros, 4))
    return 0;
  accept_named(fresh, "bkf");
  fresh->min_size = 52;
  fresh->file_check = file_check_bkf;
  return 1;
}

void register_bkf(format_tally* tally) {
  register_signature(0, bkf_signature, sizeof bkf_signature, header_test_bkf, tally);
}

}  // namespace

// The size limit is the largest 64-bit value.
const format_descriptor format_bkf = {"bkf", "MS Backup file", 0, 18446744073709551615ULL, 1, 1, register_bkf};
