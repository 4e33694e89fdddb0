// FontLab sources: the file ends with its closing record.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a file on its eight signature bytes and leaves its length open until the finish, when
// the file check looks for the footer and cuts just after it. A file in which the footer is not
// found is given size 0, so it is not kept.
const u8 vfb_signature[] = {0x1A, 'W', 'L', 'F', '1', '0', 0x03, 0x00};
const u8 vfb_footer[] = {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

void file_check_vfb(file_recovery* file) { file_trim_after_footer(file, vfb_footer, sizeof vfb_footer, 0); }

int header_test_vfb(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, vfb_signature, sizeof vfb_signature)) return 0;
  accept_named(fresh, "vfb");
  fresh->file_check = file_check_vfb;
  return 1;
}

void register_vfb(format_tally* tally) {
  register_signature(0, vfb_signature, sizeof vfb_signature, header_test_vfb, tally);
}

}  // namespace

const format_descriptor format_vfb = {"vfb", "FontLab", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_vfb};
