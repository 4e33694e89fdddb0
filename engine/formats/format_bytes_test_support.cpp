/*
 * Builds small JPEG, Exif and TIFF byte sequences for tests, computing their offsets and lengths
 * from the parts. The TIFF structures go through Writer, which appends in the chosen byte order;
 * make_exif_segment wraps such a structure in a segment that make_jpeg can insert. Offsets are
 * worked out before the data is appended, so the order of the appends must match them.
 */
#include "engine/formats/format_bytes_test_support.h"

namespace formattest {

namespace {

void put16be(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// Appends to the vector it refers to, which must outlive it.
struct Writer {
  Bytes& b;
  bool big;
  void u16(unsigned v) {
    if (big) {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    } else {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  void u32(std::uint32_t v) {
    if (big) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  }
  void entry(unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    // A single 16-bit value sits in the first two bytes of the 4-byte field. In big-endian order
    // 16 is therefore 00 10 00 00, not 00 00 00 10.
    if (type == 3 && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  }
};

}  // namespace

Bytes make_exif_segment(const Bytes& thumbnail, const std::string& date) {
  Bytes tiff = {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0};
  Writer w{tiff, false};
  const std::uint32_t entries = 3;
  // Header 8, entry count 2, three entries of 12 and the next-IFD link of 4 make 50, so the date
  // is at 50 and the thumbnail at 70.
  const std::uint32_t ifd_end = 8 + 2 + 12 * entries + 4;
  const std::uint32_t date_at = ifd_end;
  const std::uint32_t thumb_at = date_at + 20;
  w.u16(entries);
  w.entry(306, 2, 20, date_at);
  w.entry(0x201, 4, 1, thumb_at);
  w.entry(0x202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
  w.u32(0);
  tiff.insert(tiff.end(), date.begin(), date.end());
  // Fills the date field up to its 20 bytes, which gives a 19-character date its terminating zero;
  // a longer date is cut.
  tiff.resize(thumb_at, 0);
  tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  // The length counts its own 2 bytes and the 6 of the Exif mark, but not FF E1. It must fit 16
  // bits, so the thumbnail can have at most 65457 bytes.
  const auto length = static_cast<unsigned>(2 + 6 + tiff.size());
  const std::uint8_t head[] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                               'E',  'x',  'i',  'f',  0, 0};
  // Sized once: growing it by inserts trips a false out-of-bounds warning in gcc 12's i686 vector.
  Bytes segment(sizeof(head) + tiff.size());
  std::copy(std::begin(head), std::end(head), segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof(head));
  return segment;
}

Bytes make_jpeg(std::size_t scan_length, std::uint16_t width, std::uint16_t height, const Bytes& exif) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
             0x00, 0x00};
  b.insert(b.end(), exif.begin(), exif.end());
  b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
  // The values run from 1 to 50, because a quantiser of 0 is not valid.
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<std::uint8_t>(1 + i % 50));
  b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08});
  put16be(b, height);
  put16be(b, width);
  b.insert(b.end(), {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  // The 16 code counts add up to 12, the number of symbols the loop below appends; the length 1F
  // is 2 + 1 + 16 + 12.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  for (int i = 0; i < 12; ++i) b.push_back(static_cast<std::uint8_t>(i));
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  // Stuffed bytes and restart markers take two bytes for one step, so a scan_length of 1000 gives
  // 1002 bytes, with extras at 500 and 700.
  for (std::size_t i = 0; i < scan_length; ++i) {
    if (i % 997 == 500) {
      b.insert(b.end(), {0xFF, 0x00});
    } else if (i % 1499 == 700) {
      b.insert(b.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + i % 8)});
    } else {
      // Gives 11 to F0, so no plain byte can be mistaken for the start of a marker.
      b.push_back(static_cast<std::uint8_t>(0x11 + (i * 37) % 0xE0));
    }
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// strips must not be empty, since the first one is read directly when there are no tables.
Bytes make_tiff(bool big_endian, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& strips,
                std::size_t total_size, const std::string& make) {
  Bytes b = big_endian ? Bytes{'M', 'M', 0x00, 0x2A} : Bytes{'I', 'I', 0x2A, 0x00};
  Writer w{b, big_endian};
  w.u32(8);
  const std::uint32_t entries = make.empty() ? 4 : 5;
  const std::uint32_t tables = 8 + 2 + 12 * entries + 4;
  const std::uint32_t n = static_cast<std::uint32_t>(strips.size());
  // With one strip its offset and length fit in the entries. Three strips need 24 bytes of tables,
  // so with a Make entry the tables start at 74 and the text at 98.
  const std::uint32_t make_at = tables + (n > 1 ? 8 * n : 0);
  w.u16(entries);
  w.entry(256, 3, 1, 16);
  w.entry(257, 3, 1, 8);
  // Placed here because TIFF wants the tags in ascending order.
  if (!make.empty()) w.entry(271, 2, static_cast<std::uint32_t>(make.size() + 1), make_at);
  w.entry(273, 4, n, n > 1 ? tables : strips[0].first);
  w.entry(279, 4, n, n > 1 ? tables + 4 * n : strips[0].second);
  w.u32(0);
  if (n > 1) {
    for (const auto& s : strips) w.u32(s.first);
    for (const auto& s : strips) w.u32(s.second);
  }
  if (!make.empty()) {
    b.insert(b.end(), make.begin(), make.end());
    b.push_back(0);
  }
  // Pads but does not cut: a total_size below the length of the tables has no effect.
  if (b.size() < total_size) b.resize(total_size, 0x55);
  return b;
}

}  // namespace formattest
