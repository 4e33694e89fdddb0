// dBase III tables: a one-byte signature, so the header's date and reserved bytes must agree.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_dbf = {"dbf", "DBase 3, prone to false positive", 0, DEFAULT_SIZE_LIMIT, 1, 0,
                                      register_dbf};

namespace {
const u8 dbf_signature[] = {0x03};

bool all_zero(const u8* bytes, u32 count) {
  for (u32 k = 0; k < count; ++k)
    if (bytes[k] != 0) return false;
  return true;
}
}  // namespace

void register_dbf(format_tally* tally) { register_signature(0, dbf_signature, sizeof dbf_signature, header_test_dbf, tally); }

int header_test_dbf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The fixed part of the header is 32 bytes long; this check covers each read below, up to block
  // + 31.
  if (size < 32 || block[0] != 0x03) return 0;
  const u8 year = block[1];
  const u8 month = block[2];
  const u8 day = block[3];
  // The year is stored as an offset from 1900, so 81 to 119 accepts 1981 to 2019. A zero month or
  // day is refused too.
  if (year < 81 || year > 119 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Bytes 12 to 27 and 30 to 31 must be zero; bytes 28 and 29 lie between the two ranges and are
  // left untested.
  if (!all_zero(block + 12, 16) || !all_zero(block + 30, 2)) return 0;
  accept_named(fresh, "dbf");
  return 1;
}
