// Ableton Live sets: they end 7 bytes after their closing marker.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 als_signature[] = {0xAB, 0x1E, 0x56, 0x78, 0x03};
const u8 als_document[] = {0x0C, 'L', 'i', 'v', 'e', 'D', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
const u8 als_footer[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                         0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01};
constexpr u64 AFTER_FOOTER = 7;

// The header test takes no size from the header, so the end is found only here, by searching for
// the footer once the data has been carved.
void file_check_als(file_recovery* file) { file_trim_after_footer(file, als_footer, sizeof als_footer, AFTER_FOOTER); }

int header_test_als(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature alone is not enough: the document name must also stand at offset 11, or the
  // block is refused before fresh is touched.
  if (!block_has(block, size, 0, als_signature, sizeof als_signature) ||
      !block_has(block, size, 11, als_document, sizeof als_document))
    return 0;
  accept_named(fresh, "als");
  fresh->file_check = file_check_als;
  return 1;
}

void register_als(format_tally* tally) {
  register_signature(0, als_signature, sizeof als_signature, header_test_als, tally);
}

}  // namespace

// The limit is 100 MiB here instead of DEFAULT_SIZE_LIMIT.
const format_descriptor format_als = {"als", "Ableton Live Sets", 0, 104857600, 1, 1, register_als};
