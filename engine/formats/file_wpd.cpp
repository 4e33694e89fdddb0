// Corel WordPerfect documents; those of the 0A 02 type store their size at offset 20.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Recognises WordPerfect files by the product and type bytes after the signature. Type 0A 02
// carries its own length, which bounds the carving; the other accepted types get no size check
// here.
const format_descriptor format_wpd = {"wpd", "Corel Documents", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wpd};

namespace {
const u8 wpd_signature[] = {0xFF, 'W', 'P', 'C'};
constexpr u64 WPD_HEADER_SIZE = 24;
}  // namespace

void register_wpd(format_tally* tally) { register_signature(0, wpd_signature, sizeof wpd_signature, header_test_wpd, tally); }

int header_test_wpd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The bytes up to offset 23 are read below, so a shorter block is refused first.
  if (size < WPD_HEADER_SIZE) return 0;
  const u8 product = block[9];
  const u8 type = block[10];
  if (product == 0x0A && type == 0x02) {
    accept_named(fresh, "wpd");
    fresh->min_size = WPD_HEADER_SIZE;
    // The stored size drives both checks: data_check_until_size stops the carving by it and
    // file_check_exact_size compares the written file with it.
    fresh->calculated_size = le32(block + 20);
    fresh->data_check = data_check_until_size;
    fresh->file_check = file_check_exact_size;
    return 1;
  }
  // Product 2C is accepted for types 2, 3 and 4; no length is read for these.
  if ((product == 0x0A && type == 0x00) || (product == 0x2C && type >= 2 && type <= 4)) {
    accept_named(fresh, "wpd");
    return 1;
  }
  return 0;
}
