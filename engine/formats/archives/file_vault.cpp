// SafeBoot (McAfee) encrypted volumes: the file ends at a text line of dashes found in the data.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// A block that opens with this signature becomes a "vault" file, and its header test hooks up the
// data check. That check searches the buffer for the dash line and keeps calculated_size current,
// which the file check needs at the end.
const u8 vault_signature[] = {'S', 'a', 'f', 'e', 'B', 'o', 'o',  't',  'E',
                              'n', 'c', 'V', 'o', 'l', '1', 0x00, 0x01, 0x01};

bool end_marker_at(const u8* buffer, u32 i) {
  // Samples four dashes five bytes apart and a zero at 28, so the caller must guarantee 29
  // readable bytes from i.
  return buffer[i] == '-' && buffer[i + 5] == '-' && buffer[i + 10] == '-' && buffer[i + 15] == '-' &&
         buffer[i + 28] == 0;
}

int data_check_vault(const u8* buffer, u32 size, file_recovery* file) {
  if (size > 8) {
    const u32 half = size / 2;
    // Starts 28 bytes before the middle to catch a marker lying across it: with size 1024 the scan
    // starts at 484, whose last byte is 512. A half of 28 or less starts at 0, as the unsigned
    // subtraction would wrap.
    for (u32 i = half > 28 ? half - 28 : 0; i + 28 < size; ++i) {
      if (end_marker_at(buffer, i)) {
        file->calculated_size = buffer_file_offset(file, size, i + 29);
        return DATA_CHECK_END;
      }
    }
  }
  file->calculated_size = buffer_file_offset(file, size, size);
  return DATA_CHECK_GROW;
}

int header_test_vault(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, vault_signature, sizeof vault_signature)) return 0;
  accept_named(fresh, "vault");
  fresh->data_check = data_check_vault;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_vault(format_tally* tally) {
  register_signature(0, vault_signature, sizeof vault_signature, header_test_vault, tally);
}

}  // namespace

const format_descriptor format_vault = {"vault", "McAfee Anti-Theft/FileVault", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                        register_vault};
