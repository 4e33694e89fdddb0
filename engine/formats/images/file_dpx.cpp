// Cineon/DPX pictures: the header gives the file's size, in the byte order its magic number
// shows, and its creation time.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/local_time.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dpx_big_endian[] = {'S', 'D', 'P', 'X'};
const u8 dpx_little_endian[] = {'X', 'P', 'D', 'S'};
const u8 dpx_version[] = {'V', '1', '.', '0', 0, 0, 0, 0};
constexpr u32 CREATION_TIME_AT = 136;
// The time text is 19 characters long, so the last byte read is at offset 154.
constexpr u32 HEADER_READ = CREATION_TIME_AT + 19;

// "YYYY:MM:DD:hh:mm:ss" as local time; 0 when a field is not digits.
s64 creation_time(const u8* text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The separators at 4, 7, 10, 13 and 16 are skipped without being compared; only the digit
  // fields can make the time 0.
  if (!read_decimal(text, 4, &year) || !read_decimal(text + 5, 2, &month) || !read_decimal(text + 8, 2, &day) ||
      !read_decimal(text + 11, 2, &hour) || !read_decimal(text + 14, 2, &minute) ||
      !read_decimal(text + 17, 2, &second))
    return 0;
  return local_time_seconds(year, month, day, hour, minute, second);
}

int header_test_dpx(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Kept beyond the signature test because it also picks the byte order of the size field.
  const bool big = block_has(block, size, 0, dpx_big_endian, sizeof dpx_big_endian);
  if (size < HEADER_READ || (!big && !block_has(block, size, 0, dpx_little_endian, sizeof dpx_little_endian))) return 0;
  if (!block_has(block, size, 8, dpx_version, sizeof dpx_version)) return 0;
  accept_named(fresh, "dpx");
  // The bytes 00 20 08 00 in a big-endian file and 00 08 20 00 in a little-endian one both give
  // 2099200.
  end_at_size(fresh, big ? be32(block + 16) : le32(block + 16));
  // An unreadable time does not reject the picture: it is accepted with a file_time of 0.
  fresh->file_time = creation_time(block + CREATION_TIME_AT);
  return 1;
}

void register_dpx(format_tally* tally) {
  register_signature(0, dpx_big_endian, sizeof dpx_big_endian, header_test_dpx, tally);
  register_signature(0, dpx_little_endian, sizeof dpx_little_endian, header_test_dpx, tally);
}

}  // namespace

const format_descriptor format_dpx = {"dpx", "Cineon image file/SMTPE DPX", 0, 10485760, 1, 1, register_dpx};
