// RAR 4 archives: they end with the end-of-archive block, unless their headers are encrypted.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 rar_signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const u8 rar_end_block[] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
constexpr u8 ENCRYPTED_HEADERS = 0x80;

void file_check_rar(file_recovery* file) { file_trim_after_footer(file, rar_end_block, sizeof rar_end_block, 0); }

int header_test_rar(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, rar_signature, sizeof rar_signature) || size < 11) return 0;
  accept_named(fresh, "rar");
  fresh->min_size = 70;
  // Encrypted headers hide the end block: such an archive is kept whole.
  if ((block[10] & ENCRYPTED_HEADERS) == 0) fresh->file_check = file_check_rar;
  return 1;
}

void register_rar(format_tally* tally) {
  register_signature(0, rar_signature, sizeof rar_signature, header_test_rar, tally);
}

}  // namespace

const format_descriptor format_rar = {"rar", "Rar archive", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_rar};
