// Didson sonar data files: named by their version and frame geometry, dated from their header.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/local_time.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ddf3_signature[] = {'D', 'D', 'F', 0x03};
const u8 ddf4_signature[] = {'D', 'D', 'F', 0x04};
const u8 ddf5_signature[] = {'D', 'D', 'F', 0x05};
// The start time, YYYY-MM-DD_hhmmss.
constexpr u32 START_TIME = 63;

// Accepts the file in any case and returns 1; a missing or malformed start time only leaves
// file_time unset here.
int ddf_set_time(const u8* block, u32 size, file_recovery* fresh) {
  accept_named(fresh, "ddf");
  const u8* t = block + START_TIME;
  // The text takes 17 characters, so 80 bytes are needed; the size test comes first to keep the
  // separators from being read past the block.
  if (size < START_TIME + 17 || t[4] != '-' || t[7] != '-' || t[10] != '_') return 1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // For 2012-07-15_093005 the fields start at 0, 5, 8, 11, 13 and 15. One non-digit stops the
  // chain, so no partly read date is stored.
  if (read_decimal(t, 4, &year) && read_decimal(t + 5, 2, &month) && read_decimal(t + 8, 2, &day) &&
      read_decimal(t + 11, 2, &hour) && read_decimal(t + 13, 2, &minute) && read_decimal(t + 15, 2, &second))
    fresh->file_time = local_time_seconds(year, month, day, hour, minute, second);
  return 1;
}

int header_test_ddf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The last field read here ends at byte 28.
  if (size < 28) return 0;
  const u32 beams = le32(block + 16);
  const u32 samples = le32(block + 24);
  // Byte 3 is the version that the signature matched. Version 5 allows more beam counts and a
  // range of samples, while 3 and 4 share one stricter rule.
  if (block[3] == 5) {
    if ((beams != 48 && beams != 64 && beams != 96 && beams != 128) || samples < 512 || samples > 4096) return 0;
  } else if ((beams != 96 && beams != 48) || samples != 512) {
    return 0;
  }
  return ddf_set_time(block, size, fresh);
}

void register_ddf(format_tally* tally) {
  register_signature(0, ddf3_signature, sizeof ddf3_signature, header_test_ddf, tally);
  register_signature(0, ddf4_signature, sizeof ddf4_signature, header_test_ddf, tally);
  register_signature(0, ddf5_signature, sizeof ddf5_signature, header_test_ddf, tally);
}

}  // namespace

const format_descriptor format_ddf = {"ddf", "Didson Data File", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ddf};
