/*
 * Finds one tag in a TIFF held in memory and turns its date tags into a time. tiff_header_date
 * calls tiff_find_tag for one date tag after another; that call settles the byte order from the
 * first two bytes and runs scan_ifd on up to three directories. A scan that misses the tag hands
 * back what leads further: the Exif pointer and the place of the next-IFD field. Nothing is kept
 * between calls.
 */
#include "engine/formats/tiff_readers.h"

#include <cstring>
#include <ctime>

#include "ondisk/byte_order.h"

namespace {

constexpr u16 TAG_EXIF_IFD = 34665;
constexpr u16 TAG_DATE_TIME_ORIGINAL = 36867;
constexpr u16 TAG_DATE_TIME_DIGITIZED = 36868;
constexpr u16 TAG_DATE_TIME = 306;
constexpr u64 ENTRY_SIZE = 12;
constexpr u64 DATE_LENGTH = 19;  // "YYYY:MM:DD HH:MM:SS"

struct ifd_scan {
  bool found;
  u32 value;
  u32 exif_ifd;      // 0 when the IFD has no Exif pointer
  u64 next_pointer;  // position of the next-IFD field; 0 when the entries did not all fit
};

// Testing position first keeps the unsigned subtraction from wrapping when the position lies
// beyond the data.
bool entry_fits(u64 position, u64 size) { return position <= size && size - position >= ENTRY_SIZE; }

// Scans the entries of the IFD at ifd (its count must lie inside the data).
ifd_scan scan_ifd(const u8* tiff, u64 size, u64 ifd, u16 tag, tiff_byte_order order, u64* potential_error) {
  ifd_scan scan{};
  const u32 count = order.u16_at(tiff + ifd);
  u64 entry = ifd + 2;
  u32 i = 0;
  // The count comes from the data, so each entry is tested before it is read. With size 26 and ifd
  // 8, the entry at 10 fits, but the one at 22 has 4 bytes left and ends the loop.
  for (; i < count && entry_fits(entry, size); ++i, entry += ENTRY_SIZE) {
    const u16 entry_tag = order.u16_at(tiff + entry);
    const u16 type = order.u16_at(tiff + entry + 2);
    // The lowest position is kept by comparison because the Exif IFD may lie before IFD0 in the
    // data.
    if (type > 18 && potential_error != nullptr && (*potential_error == 0 || entry + 3 < *potential_error))
      *potential_error = entry + 3;
    const u32 value = order.u32_at(tiff + entry + 8);
    if (entry_tag == tag) {
      scan.found = true;
      scan.value = value;
      // Leaving here may miss a later Exif pointer and leaves next_pointer 0; tiff_find_tag uses
      // those two only when the tag was not found.
      return scan;
    }
    if (entry_tag == TAG_EXIF_IFD) scan.exif_ifd = value;
  }
  if (i == count && entry <= size && size - entry >= 4) scan.next_pointer = entry;
  return scan;
}

int two_digits(const char* text) {
  if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

u16 tiff_byte_order::u16_at(const u8* p) const { return big_endian ? be16(p) : le16(p); }
u32 tiff_byte_order::u32_at(const u8* p) const { return big_endian ? be32(p) : le32(p); }

u32 tiff_type_size(u32 type) {
  switch (type) {
    case 3: case 8:
      return 2;
    case 4: case 9: case 11: case 13:
      return 4;
    case 5: case 10: case 12: case 16: case 17: case 18:
      return 8;
    default:
      return 1;
  }
}

bool tiff_find_tag(const u8* tiff, u64 size, u16 tag, u32* value, u64* potential_error) {
  if (size <= 7) return false;
  tiff_byte_order order{};
  if (tiff[0] == 'M' && tiff[1] == 'M')
    order.big_endian = true;
  else if (tiff[0] != 'I' || tiff[1] != 'I')
    return false;
  const u64 ifd0 = order.u32_at(tiff + 4);
  // Offsets are widened to 64 bits, so these sums cannot wrap. IFD0 must hold its count and one
  // whole entry.
  if (size < ifd0 + ENTRY_SIZE || !entry_fits(ifd0 + 2, size)) return false;
  const ifd_scan first = scan_ifd(tiff, size, ifd0, tag, order, potential_error);
  if (first.found) {
    *value = first.value;
    return true;
  }
  if (first.exif_ifd != 0 && u64{first.exif_ifd} + 2 <= size) {
    const ifd_scan exif = scan_ifd(tiff, size, first.exif_ifd, tag, order, potential_error);
    if (exif.found) {
      *value = exif.value;
      return true;
    }
  }
  if (first.next_pointer == 0) return false;
  const u64 ifd1 = order.u32_at(tiff + first.next_pointer);
  if (ifd1 == 0 || !entry_fits(ifd1 + 2, size)) return false;
  const ifd_scan second = scan_ifd(tiff, size, ifd1, tag, order, potential_error);
  if (second.found) *value = second.value;
  return second.found;
}

s64 tiff_header_date(const u8* tiff, u64 size) {
  static const u16 date_tags[] = {TAG_DATE_TIME_ORIGINAL, TAG_DATE_TIME_DIGITIZED, TAG_DATE_TIME};
  for (u16 tag : date_tags) {
    u32 value = 0;
    // A date whose 19 characters run past the data is passed over for the next tag, whereas a zero
    // year or a bad digit below ends the search with 0.
    if (!tiff_find_tag(tiff, size, tag, &value, nullptr) || u64{value} + DATE_LENGTH > size) continue;
    const char* text = reinterpret_cast<const char*>(tiff + value);
    if (std::memcmp(text, "0000", 4) == 0) return 0;
    const int century = two_digits(text);
    const int year = two_digits(text + 2);
    std::tm when{};
    // tm_mon counts from 0: "03" gives 2, while "00" gives -1 and is refused below together with
    // non-digits.
    when.tm_mon = two_digits(text + 5) - 1;
    when.tm_mday = two_digits(text + 8);
    when.tm_hour = two_digits(text + 11);
    when.tm_min = two_digits(text + 14);
    when.tm_sec = two_digits(text + 17);
    if (century < 0 || year < 0 || when.tm_mon < 0 || when.tm_mday < 0 || when.tm_hour < 0 || when.tm_min < 0 ||
        when.tm_sec < 0)
      return 0;
    // "2021" is read as 20 and 21: 20 * 100 + 21 - 1900 = 121.
    when.tm_year = century * 100 + year - 1900;
    when.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&when);
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<s64>(seconds);
  }
  return 0;
}
