// xz archives: they end with the stream footer's magic bytes "YZ".
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Recognises an xz stream by its start and lets file_check_xz look for the footer in the written
// file.
const format_descriptor format_xz = {"xz", "xz Archive", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_xz};

namespace {
// The six magic bytes end at the first zero; the seventh byte is the first of the stream flags,
// which the format keeps at zero.
const u8 xz_signature[] = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00};
const u8 xz_footer[] = {'Y', 'Z'};
}  // namespace

void register_xz(format_tally* tally) { register_signature(0, xz_signature, sizeof xz_signature, header_test_xz, tally); }

int header_test_xz(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, xz_signature, sizeof xz_signature)) return 0;
  accept_named(fresh, "xz");
  // No size is taken from the header, so the end is settled after writing.
  fresh->file_check = file_check_xz;
  return 1;
}

void file_check_xz(file_recovery* file) { file_trim_after_footer(file, xz_footer, sizeof xz_footer, 0); }
