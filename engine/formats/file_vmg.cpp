// Nokia text messages: UTF-16LE text that ends at "\nEND:VMSG\n".
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Recognises a message by its UTF-16LE opening lines and leaves the end to file_check_vmg, which
// searches the written file for the footer.
const format_descriptor format_vmg = {"vmg", "Nokia Text Message", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_vmg};

namespace {
const u8 vmg_signature[] = {'B', 0, 'E', 0, 'G', 0, 'I', 0, 'N', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0,
                            '\n', 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0, 'O', 0, 'N', 0, ':', 0, '1', 0};
// The leading 0 is the high byte of the character before the newline, so the pattern starts in the
// middle of a UTF-16 unit and needs that character to be below U+0100.
const u8 vmg_footer[] = {0, '\n', 0, 'E', 0, 'N', 0, 'D', 0, ':', 0, 'V', 0, 'M', 0, 'S', 0, 'G', 0, '\n', 0};
}  // namespace

void register_vmg(format_tally* tally) { register_signature(0, vmg_signature, sizeof vmg_signature, header_test_vmg, tally); }

int header_test_vmg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, vmg_signature, sizeof vmg_signature)) return 0;
  accept_named(fresh, "vmg");
  fresh->file_check = file_check_vmg;
  return 1;
}

void file_check_vmg(file_recovery* file) { file_trim_after_footer(file, vmg_footer, sizeof vmg_footer, 0); }
