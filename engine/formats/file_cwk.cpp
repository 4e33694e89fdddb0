// AppleWorks documents: they end 4 bytes after their last F0 F1 F2 F3 marker.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_cwk = {"cwk", "AppleWorks", 0, 209715200, 1, 1, register_cwk};

namespace {
const u8 cwk_signature[] = {'B', 'O', 'B', 'O'};
const u8 cwk_footer[] = {0xF0, 0xF1, 0xF2, 0xF3};
}  // namespace

// The signature is registered at offset 4, so the first four bytes of the document may hold
// anything.
void register_cwk(format_tally* tally) { register_signature(4, cwk_signature, sizeof cwk_signature, header_test_cwk, tally); }

int header_test_cwk(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_named(fresh, "cwk");
  fresh->file_check = file_check_cwk;
  return 1;
}

// Runs on the finished file, since the last marker can't be known earlier. With the last marker at
// 1000 to 1003, the file ends at 1008.
void file_check_cwk(file_recovery* file) { file_trim_after_footer(file, cwk_footer, sizeof cwk_footer, 4); }
