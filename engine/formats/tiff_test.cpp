/*
 * Tests the TIFF header test, the tag and date readers and the size check on small TIFFs built in
 * memory. Header cases go through header_extension, and size cases are written to a temporary file
 * by TiffFile before file_check_tiff runs on it. That check leaves its answer in file_size: the
 * end of the furthest strip, the carved size unchanged, or 0 for a refused file. The later tests
 * build directory trees with IfdWriter, children first, because a parent needs the offsets of its
 * children.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/formats/file_tiff.h"
#include "engine/formats/format_bytes_test_support.h"
#include "engine/formats/tiff_readers.h"

using formattest::Bytes;
using formattest::make_tiff;

namespace {

// Holds a carved file as the size check meets it: the bytes in a temporary stream, and file_size
// set to the carved length, which may differ from the number of bytes written. The destructor
// closes the stream, which also deletes the temporary file.
struct TiffFile {
  file_recovery file{};
  explicit TiffFile(const Bytes& bytes, const char* extension, u64 carved_size) {
    reset_file_recovery(&file);
    file.output_file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file.output_file);
    file.extension = extension;
    file.file_size = carved_size;
  }
  ~TiffFile() { std::fclose(file.output_file); }
};

const char* header_extension(const Bytes& tiff) {
  Bytes block = tiff;
  // The zero fill makes a full 64 KiB block of the small TIFF, and the length passed on is that of
  // the padded block.
  block.resize(65536, 0);
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  if (header_test_tif(block.data(), static_cast<u32>(block.size()), 0, &current, &fresh) == 0) return "refused";
  EXPECT_EQ(fresh.file_check, file_check_tiff);
  return fresh.extension;
}

// An Exif block (TIFF data) whose IFD0 points at an Exif IFD holding the given dates.
Bytes exif_with_dates(const char* original, const char* digitized, const char* plain) {
  Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
  auto put16 = [&](unsigned v) { b.push_back(static_cast<u8>(v)), b.push_back(static_cast<u8>(v >> 8)); };
  auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
  // The three texts have slots of 20 bytes at 200, 220 and 240. Only 19 characters are copied, so
  // the zero fill supplies the closing NUL.
  const u32 text_area = 200;
  put16(2);
  // A date that is not there is given an unrelated tag.
  put16(plain ? 306 : 0x9999), put16(2), put32(20), put32(text_area + 40);
  put16(34665), put16(4), put32(1), put32(100);
  put32(0);
  // IFD0 ends at 8 + 2 + 24 + 4 = 38; the padding brings the next write to 100, the offset that
  // the Exif pointer above names.
  b.resize(100, 0);
  put16(2);
  put16(original ? 36867 : 0x9999), put16(2), put32(20), put32(text_area);
  put16(digitized ? 36868 : 0x9999), put16(2), put32(20), put32(text_area + 20);
  b.resize(300, 0);
  if (original) std::memcpy(b.data() + text_area, original, 19);
  if (digitized) std::memcpy(b.data() + text_area + 20, digitized, 19);
  if (plain) std::memcpy(b.data() + text_area + 40, plain, 19);
  return b;
}

}  // namespace

TEST(HeaderTestTif, NamesTheRawFormatByHeaderOrCameraMaker) {
  const std::vector<std::pair<u32, u32>> strip = {{1000, 100}};
  Bytes cr2 = make_tiff(false, strip, 2000);
  cr2[8] = 'C', cr2[9] = 'R', cr2[10] = 2;
  // The maker's spelling counts: "SONY" gives sr2 and "SONY DSC-R1" gives arw, but "Sony" and
  // "sony dsc" stay tif. The last case has 0x2B where a TIFF has 0x2A.
  struct Case {
    Bytes tiff;
    const char* expected;
  } cases[] = {
      {make_tiff(false, strip, 2000), "tif"},
      {make_tiff(true, strip, 2000), "tif"},
      {cr2, "cr2"},
      {make_tiff(false, strip, 2000, "PENTAX Corporation "), "pef"},
      {make_tiff(true, strip, 2000, "PENTAX             "), "pef"},
      {make_tiff(false, strip, 2000, "NIKON CORPORATION"), "nef"},
      {make_tiff(false, strip, 2000, "Kodak"), "dcr"},
      {make_tiff(false, strip, 2000, "SONY"), "sr2"},
      {make_tiff(false, strip, 2000, "SONY DSC-R1"), "arw"},
      {make_tiff(false, strip, 2000, "Sony"), "tif"},
      {make_tiff(false, strip, 2000, "sony dsc"), "tif"},
      {Bytes{'I', 'I', 0x2B, 0, 8, 0, 0, 0}, "refused"},
  };
  for (const Case& c : cases) EXPECT_STREQ(header_extension(c.tiff), c.expected);
}

TEST(TiffHeaderDate, TakesTheFirstDateThatIsSetAndRefusesZeros) {
  const char* a = "2021:03:04 05:06:07";
  const char* b = "2019:01:01 00:00:00";
  std::tm expected{};
  // tm_year counts from 1900 and tm_mon from 0. The expected time goes through mktime as in the
  // reader, so the test holds in whatever time zone it runs.
  expected.tm_year = 121, expected.tm_mon = 2, expected.tm_mday = 4, expected.tm_hour = 5, expected.tm_min = 6,
  expected.tm_sec = 7, expected.tm_isdst = -1;
  const s64 when_a = std::mktime(&expected);
  expected = {};
  expected.tm_year = 119, expected.tm_mday = 1, expected.tm_isdst = -1;
  const s64 when_b = std::mktime(&expected);
  // The fourth case has two good dates behind a zeroed DateTimeOriginal and still expects 0: a
  // zero date ends the search instead of passing it on.
  struct Case {
    Bytes exif;
    s64 expected;
  } cases[] = {
      {exif_with_dates(a, b, b), when_a},
      {exif_with_dates(nullptr, a, b), when_a},
      {exif_with_dates(nullptr, nullptr, b), when_b},
      {exif_with_dates("0000:00:00 00:00:00", a, b), 0},
      {exif_with_dates(nullptr, nullptr, nullptr), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tiff_header_date(c.exif.data(), c.exif.size()), c.expected);
}

TEST(TiffFindTag, RecordsTheFirstEntryOfAnUnknownType) {
  Bytes b = make_tiff(false, {{1000, 100}}, 2000);
  put_le16(b.data() + 10 + 12 + 2, 40);  // the second entry's type
  u32 value = 0;
  u64 bad = 0;
  // An unknown type does not stop the lookup: the tag is still found, and bad receives 22 + 3 =
  // 25, the high byte of the little-endian type field in the entry at 22.
  EXPECT_TRUE(tiff_find_tag(b.data(), b.size(), 279, &value, &bad));
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(bad, 10u + 12 + 3);
  EXPECT_FALSE(tiff_find_tag(b.data(), 7, 279, &value, &bad));
  // With 20 bytes, the first entry at 10 has only 10 of its 12 bytes.
  EXPECT_FALSE(tiff_find_tag(b.data(), 20, 279, &value, &bad));  // the IFD does not fit
}

TEST(FileCheckTiff, EndsAtTheLastStripOnlyForRawAndLargeFiles) {
  const Bytes three_strips = make_tiff(false, {{108, 100}, {208, 100}, {308, 100}}, 1000);
  const Bytes big_endian = make_tiff(true, {{500, 300}}, 1000);
  // The strips end at 308 + 100 = 408 and 500 + 300 = 800. A nef or pef is cut there, a tif or dng
  // carved at 4096 keeps its size, and a carve shorter than the strips, such as 300 or 512, gives
  // 0.
  struct Case {
    const Bytes* tiff;
    const char* extension;
    u64 carved;
    u64 expected;
  } cases[] = {
      {&three_strips, "nef", 4096, 408},   {&three_strips, "tif", 4096, 4096}, {&three_strips, "tif", 300, 0},
      {&big_endian, "pef", 4096, 800},     {&big_endian, "dng", 4096, 4096},   {&big_endian, "cr2", 512, 0},
  };
  for (const Case& c : cases) {
    TiffFile f(*c.tiff, c.extension, c.carved);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, c.expected) << c.extension << " " << c.carved;
  }
}

TEST(FileCheckTiff, FollowsAtMostSeventeenChainedDirectories) {
  // IFDs at 8, 100, 200, ... each with one strip ending further out, chained by their next pointers.
  auto chain = [](int count) {
    Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    b.resize(8 + 100 * count + 200, 0);
    for (int k = 0; k < count; ++k) {
      // The first directory sits at 8, where the header points, and the others at multiples of
      // 100. Each takes 2 + 24 + 4 = 30 bytes, so they do not overlap.
      const u32 at = k == 0 ? 8 : 100 * k;
      put_le16(b.data() + at, 2);
      const u8 strip[] = {0x11, 0x01, 4, 0, 1, 0, 0, 0};
      const u8 bytes[] = {0x17, 0x01, 4, 0, 1, 0, 0, 0};
      std::memcpy(b.data() + at + 2, strip, 8);
      // With the strip offset at 0, the byte count alone is the strip's end: 5000 for the first
      // directory, 6000 for the second and so on, so the resulting size tells how far the walk
      // got.
      put_le32(b.data() + at + 10, 0);
      std::memcpy(b.data() + at + 14, bytes, 8);
      put_le32(b.data() + at + 22, 5000 + 1000 * k);
      put_le32(b.data() + at + 26, k + 1 < count ? 100 * (k + 1) : 0);
    }
    return b;
  };
  {
    TiffFile f(chain(17), "nef", 1 << 20);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, 5000u + 1000 * 16);
  }
  {
    // All 20 directories would give 24000. The expected 21000 belongs to the seventeenth, so a
    // longer chain is cut off and the file is kept.
    TiffFile f(chain(20), "nef", 1 << 20);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, 5000u + 1000 * 16);
  }
}

TEST(FileCheckTiff, RejectsSubDirectoriesNestedTooDeepOrInACycle) {
  // IFD k holds an Exif pointer to IFD k + 1; the last one holds a strip.
  auto nested = [](int levels, bool cycle) {
    Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    b.resize(8 + 100 * (levels + 1), 0);
    for (int k = 0; k <= levels; ++k) {
      const u32 at = k == 0 ? 8 : 100 * k;
      put_le16(b.data() + at, 1);
      const bool last = k == levels;
      put_le16(b.data() + at + 2, last ? 279 : 34665);
      put_le16(b.data() + at + 4, 4);
      put_le32(b.data() + at + 6, 1);
      // Without a cycle, the last directory holds only a strip byte count of 700, which becomes
      // the expected size. The 0 written for a cycle is replaced on the next line by a pointer
      // back to IFD0 at 8.
      put_le32(b.data() + at + 10, last ? (cycle ? 0 : 700) : 100 * (k + 1));
      if (last && cycle) put_le16(b.data() + at + 2, 34665), put_le32(b.data() + at + 10, 8);
    }
    return b;
  };
  {
    TiffFile f(nested(4, false), "nef", 1 << 20);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, 700u);  // four levels down is still walked
  }
  {
    // One level more than the case above, and the whole file is refused, not just the branch that
    // is too deep.
    TiffFile f(nested(5, false), "nef", 1 << 20);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, 0u);
  }
  {
    TiffFile f(nested(3, true), "nef", 1 << 20);
    file_check_tiff(&f.file);
    EXPECT_EQ(f.file.file_size, 0u);
  }
}

namespace {

// Little-endian TIFF directories written one by one into a growing file.
struct IfdWriter {
  // The header names offset 8, the first directory written, as IFD0. Tests that write the children
  // first change this with set_u32(4, ...) once the real IFD0 exists.
  Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
  // An IFD of (tag, type, count, value) entries and a next-IFD offset; returns where it starts.
  u32 ifd(std::initializer_list<std::array<u32, 4>> entries, u32 next = 0) {
    const u32 at = static_cast<u32>(b.size());
    b.resize(at + 2 + 12 * entries.size() + 4, 0);
    put_le16(b.data() + at, static_cast<u16>(entries.size()));
    u32 p = at + 2;
    for (const auto& [tag, type, count, value] : entries) {
      put_le16(b.data() + p, static_cast<u16>(tag));
      put_le16(b.data() + p + 2, static_cast<u16>(type));
      put_le32(b.data() + p + 4, count);
      put_le32(b.data() + p + 8, value);
      p += 12;
    }
    put_le32(b.data() + p, next);
    return at;
  }
  // Appends an array of 32-bit values and returns its offset, for entries with more than one
  // value. A single LONG fits in the entry's own value field and must be given there directly.
  u32 offsets(const std::vector<u32>& values) {
    const u32 at = static_cast<u32>(b.size());
    b.resize(at + 4 * values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) put_le32(b.data() + at + 4 * i, values[i]);
    return at;
  }
  // b.data() is taken here, after the arguments are evaluated, so a call such as set_u32(4,
  // ifd(...)) writes to the buffer as it is after growing.
  void set_u32(u32 at, u32 value) { put_le32(b.data() + at, value); }
};

constexpr u32 SUB_IFDS = 330, EXIF_IFD = 34665, STRIP_BYTES = 279, LONG = 4;

// The carved size of 1 MiB is larger than the strip ends used below, so a result of 0 does not
// come from a carve that is too short.
u64 checked_size(const Bytes& tiff) {
  TiffFile f(tiff, "nef", 1 << 20);
  file_check_tiff(&f.file);
  return f.file.file_size;
}

}  // namespace

TEST(FileCheckTiff, WalksADirectoryCycleOnlyOnce) {
  // IFD0 -> A, whose 32 sub-IFDs are all L and whose next IFD is A itself; then IFD0 -> L2.
  // Walked again at every turn of the cycle, A's subtree would spend the whole directory budget
  // before L2 is reached and the file would be refused.
  IfdWriter w;
  const u32 leaf = w.ifd({{STRIP_BYTES, LONG, 1, 700}});
  const u32 last_leaf = w.ifd({{STRIP_BYTES, LONG, 1, 800}});
  const u32 subs = w.offsets(std::vector<u32>(32, leaf));
  const u32 a = w.ifd({{SUB_IFDS, LONG, 32, subs}});
  // A has one entry, so its next-IFD field lies 2 + 12 bytes in; pointing it at A closes the
  // cycle.
  w.set_u32(a + 2 + 12, a);
  w.set_u32(4, w.ifd({{SUB_IFDS, LONG, 1, a}, {EXIF_IFD, LONG, 1, last_leaf}}));
  // 800 is the end of the second leaf's strip. A walk that found only the first leaf would give
  // 700.
  EXPECT_EQ(checked_size(w.b), 800u);
}

TEST(FileCheckTiff, WalksAtMost256Directories) {
  // IFD0 holds 32 sub-IFDs, each holding `leaves` distinct sub-IFDs with a strip each.
  auto tree = [](u32 leaves) {
    IfdWriter w;
    std::vector<u32> middle;
    for (u32 k = 0; k < 32; ++k) {
      std::vector<u32> ends;
      for (u32 j = 0; j < leaves; ++j) ends.push_back(w.ifd({{STRIP_BYTES, LONG, 1, 5000 + 100 * k + j}}));
      middle.push_back(w.ifd({{SUB_IFDS, LONG, leaves, w.offsets(ends)}}));
    }
    w.set_u32(4, w.ifd({{SUB_IFDS, LONG, 32, w.offsets(middle)}}));
    return w.b;
  };
  // 1 + 32 + 32 * 6 = 225 directories stay within the limit. The furthest strip is that of k = 31
  // and j = 5, ending at 8105; with 8 leaves the count is 1 + 32 + 256 = 289.
  EXPECT_EQ(checked_size(tree(6)), 5000u + 100 * 31 + 5);  // 225 directories
  EXPECT_EQ(checked_size(tree(8)), 0u);                    // 289 directories: refused
}
