// TiVo recordings: an XML header block, then MPEG data whose end codes close the file.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 tivo_signature[] = {'T', 'i', 'V', 'o', 0x00, 0x04, 0x00};
// The MPEG sequence end code, then the program end code.
const u8 tivo_footer[] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};

void file_check_tivo(file_recovery* file) { file_trim_after_footer(file, tivo_footer, sizeof tivo_footer, 0); }

int header_test_tivo(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, tivo_signature, sizeof tivo_signature) || size < 34) return 0;
  if (std::memcmp(block + 28, "<?xm", 4) != 0 || block[32] != 'l' || block[33] != ' ') return 0;
  accept_named(fresh, "TiVo");
  fresh->file_check = file_check_tivo;
  return 1;
}

void register_tivo(format_tally* tally) {
  register_signature(0, tivo_signature, sizeof tivo_signature, header_test_tivo, tally);
}

}  // namespace

const format_descriptor format_TiVo = {"TiVo", "TiVo video record", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_tivo};
