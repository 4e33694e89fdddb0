// Acronis True Image backups. The newer header starts a file that ends with the 512-byte unit
// whose last bytes are that header reversed.
#include <cstring>

#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 tib_signature_old[] = {0xB4, 0x6E, 0x68, 0x44};
const u8 tib_signature[] = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};
const u8 tib_end_marker[] = {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE};
constexpr u32 UNIT = 512;
constexpr u32 MARKER_AT = UNIT - sizeof tib_end_marker;

int data_check_tib(const u8* buffer, u32 size, file_recovery* file) {
  u32 at = 0;
  while (buffer_holds(file, size, file->calculated_size, UNIT, &at)) {
    file->calculated_size += UNIT;
    if (std::memcmp(buffer + at + MARKER_AT, tib_end_marker, sizeof tib_end_marker) == 0) return DATA_CHECK_END;
  }
  return DATA_CHECK_GROW;
}

bool unit_is_zero(const u8* unit) {
  for (u32 i = 0; i < UNIT; ++i)
    if (unit[i] != 0) return false;
  return true;
}

// The data check stops at the marker; without one the file ends after its last unit that is not
// zero, so the zero filler after an image without a marker is not kept.
void file_check_tib(file_recovery* file) {
  file->file_size = file->calculated_size;
  if (file->calculated_size < UNIT) {
    file->file_size = 0;
    return;
  }
  u8 unit[UNIT];
  u64 at = file->calculated_size - UNIT;
  if (read_file_at(file->output_file, at, unit, UNIT) != UNIT) {
    file->file_size = 0;
    return;
  }
  if (std::memcmp(unit + MARKER_AT, tib_end_marker, sizeof tib_end_marker) == 0 || at == 0) return;
  for (;;) {
    if (!unit_is_zero(unit)) {
      file->file_size = at + UNIT;
      return;
    }
    if (at == UNIT) return;
    at -= UNIT;
    if (read_file_at(file->output_file, at, unit, UNIT) != UNIT) {
      file->file_size = 0;
      return;
    }
  }
}

int header_test_tib(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, tib_signature, sizeof tib_signature)) {
    accept_named(fresh, "tib");
    fresh->data_check = data_check_tib;
    fresh->file_check = file_check_tib;
    return 1;
  }
  return block_has(block, size, 0, tib_signature_old, sizeof tib_signature_old) ? accept_named(fresh, "tib") : 0;
}

void register_tib(format_tally* tally) {
  register_signature(0, tib_signature_old, sizeof tib_signature_old, header_test_tib, tally);
  register_signature(0, tib_signature, sizeof tib_signature, header_test_tib, tally);
}

}  // namespace

const format_descriptor format_tib = {"tib", "Acronis True Image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_tib};
