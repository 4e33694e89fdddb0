// The small modules: TiVo, rar, raw, catdrawing, cam, tpl, exs, arj, abcdp, wdp and tib.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_kit.h"
#include "engine/formats/format_descriptors.h"

using namespace formattest;

namespace {

// The sizes add up to what the tests expect: 14 header bytes, 300 of filler and, when asked for,
// the 7 byte end block, 321 in all.
Bytes rar_archive(bool encrypted_headers, bool end_block) {
  Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00};
  // Byte 10 is the low byte of the main header's flags, after the 7 byte marker, 2 bytes of CRC
  // and the type 0x73; bit 0x80 says that the block headers are encrypted.
  if (encrypted_headers) b[10] = 0x80;
  put_bytes(b, b.size(), filler(300));
  if (end_block) put_bytes(b, b.size(), {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
  return b;
}

// An ARJ main header: basic size, archiver version, needed version, flags, file type.
Bytes arj_header(std::uint16_t basic_size, std::uint8_t version, std::uint8_t needed, std::uint8_t flags,
                 std::uint8_t type, std::uint32_t archive_size = 0) {
  Bytes b = {0x60, 0xEA};
  put_le16_at(b, 2, basic_size);
  b.resize(40, 0);
  b[4] = 30;
  b[5] = version;
  b[6] = needed;
  b[8] = flags;
  b[10] = type;
  // Two different times, so that a test can tell which field was read: the module has to report
  // the second one, 0x6000 at offset 16.
  put_le32_at(b, 12, 0x5000);
  put_le32_at(b, 16, 0x6000);
  put_le32_at(b, 20, archive_size);
  return b;
}

// The filler reaches exactly units * 512 and the closing marker then overwrites its last 7 bytes,
// so the image stays a whole number of 512 byte units: 9 units give 4608 bytes.
Bytes tib_image(unsigned units) {
  Bytes b = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};
  put_bytes(b, 7, filler(units * 512 - 7));
  put_bytes(b, units * 512 - 7, {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE});
  return b;
}

// Adds up to 28 + 13 + 1000 + 8 = 1049 bytes; the end codes are the last 8 and count as part of
// the file.
Bytes tivo_recording() {
  Bytes b = {'T', 'i', 'V', 'o', 0x00, 0x04, 0x00};
  put_bytes(b, 28, text_bytes("<?xml version"));
  put_bytes(b, b.size(), filler(1000));
  put_bytes(b, b.size(), {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9});
  return b;
}

}  // namespace

TEST(SmallFormats, PlantedFilesEndWhereTheirFormatSays) {
  // Flag 0x40 goes with a filled archive size field: 40 header bytes and 1460 of filler make the
  // 1500 it states.
  Bytes arj_sized = arj_header(40, 11, 2, 0x40, 2, 1500);
  put_bytes(arj_sized, 40, filler(1460));
  Bytes arj_ended = arj_header(40, 11, 2, 0, 2);
  put_bytes(arj_ended, 40, filler(2000));
  // With no stated size, the end is a header whose basic size is 0. Its 4 bytes at 2040 belong to
  // the file, hence 2044.
  put_bytes(arj_ended, 2040, {0x60, 0xEA, 0x00, 0x00});
  const PlantedCase cases[] = {
      {"rar with end block", &format_rar, rar_archive(false, true), "rar", 321},
      {"arj with archive size", &format_arj, arj_sized, "arj", 1500},
      {"arj with end header", &format_arj, arj_ended, "arj", 2044},
      {"tib ending with the reversed marker", &format_tib, tib_image(9), "tib", 9 * 512},
      {"TiVo ending with the end codes", &format_TiVo, tivo_recording(), "TiVo", 1049},
  };
  for (const PlantedCase& c : cases) expect_planted(c);
}

TEST(SmallFormats, RarWithoutItsEndBlockIsRejectedUnlessItsHeadersAreEncrypted) {
  EXPECT_EQ(carve_first_file(format_rar, followed_by(rar_archive(false, false), 512, true), 512).size, 0u);
  // Encrypted headers: kept whole, up to the end of the image here.
  const Bytes image = followed_by(rar_archive(true, false), 512, true);
  EXPECT_EQ(carve_first_file(format_rar, image, 512).size, image.size());
}

// Each refused row spoils one rule of the sound header. The limit on the basic size is inclusive,
// so 2600 passes and 2601 does not, and the needed version may not exceed the archiver's (6
// against 5).
TEST(SmallFormats, ArjMainHeaderFields) {
  struct Case {
    const char* name;
    Bytes header;
    bool accepted;
  } cases[] = {
      {"sound", arj_header(40, 11, 2, 0, 2), true},
      {"basic size 0", arj_header(0, 11, 2, 0, 2), false},
      {"basic size 2600", arj_header(2600, 11, 2, 0, 2), true},
      {"basic size 2601", arj_header(2601, 11, 2, 0, 2), false},
      {"needed above archiver", arj_header(40, 5, 6, 0, 2), false},
      {"version 13", arj_header(40, 13, 2, 0, 2), false},
      {"garbled", arj_header(40, 11, 2, 1, 2), false},
      {"not the main header", arj_header(40, 11, 2, 0, 1), false},
  };
  for (const Case& c : cases) {
    const HeaderAnswer answer = test_header(format_arj, c.header);
    EXPECT_EQ(answer.found, c.accepted) << c.name;
    if (answer.found) { EXPECT_EQ(answer.fresh.file_time, 0x6000) << c.name; }
  }
}

TEST(SmallFormats, HeadersOfTheModulesThatOnlyNameTheirFiles) {
  Bytes raw = filler(64);
  put_bytes(raw, 25, text_bytes("ARECOYK"));
  Bytes exs = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};
  put_bytes(exs, 16, text_bytes("TBOS"));
  Bytes exs_without_tbos = exs;
  exs_without_tbos[16] = 'X';
  Bytes plist = text_bytes("bplist00");
  put_bytes(plist, 8, {0xD1, 0x01});
  Bytes plist_other = plist;
  plist_other[9] = 2;
  Bytes tivo_no_xml = tivo_recording();
  // The XML text starts at 28, so index 33 is the blank right after "<?xml"; losing it is enough
  // for a refusal.
  tivo_no_xml[33] = 'x';
  expect_headers({
      {"raw", &format_raw, raw, "raw"},
      {"catdrawing", &format_catdrawing, {'V', '5', '_', 'C', 'F', 'V', '2', 0, 0}, "catdrawing"},
      {"cam", &format_cam, {0x07, 0x20, 0x4D, 0x4D, 1, 2}, "cam"},
      {"tpl", &format_tpl, {'8', 'B', 'T', 'P', 0, 0, 0, 1}, "tpl"},
      {"exs", &format_exs, exs, "exs"},
      {"exs", &format_exs, exs_without_tbos, ""},
      {"abcdp", &format_abcdp, plist, "abcdp"},
      {"abcdp", &format_abcdp, plist_other, ""},
      {"TiVo", &format_TiVo, tivo_no_xml, ""},
      {"tib", &format_tib, {0xB4, 0x6E, 0x68, 0x44, 1}, "tib"},
  });
}

TEST(SmallFormats, JpegXrIsSizedByItsImageData) {
  // IFD0 with the image offset and byte count tags of JPEG XR.
  Bytes wdp = {0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0, 2, 0};
  // Appends one 12 byte directory entry: tag, type 4 (a 32-bit value), count 1 and the value
  // itself.
  const auto entry = [&](std::uint16_t tag, std::uint32_t value) {
    Bytes e(12, 0);
    put_le16_at(e, 0, tag);
    put_le16_at(e, 2, 4);
    put_le32_at(e, 4, 1);
    put_le32_at(e, 8, value);
    put_bytes(wdp, wdp.size(), e);
  };
  entry(48320, 64);
  entry(48321, 900);
  put_bytes(wdp, wdp.size(), {0, 0, 0, 0});
  // The directory ends at 10 + 2 * 12 + 4 = 38, short of the image data at 64. The expected size
  // is the stated offset plus the byte count, 64 + 900 = 964.
  put_bytes(wdp, 64, filler(900));
  expect_planted({"wdp", &format_wdp, wdp, "wdp", 964});
}

TEST(SmallFormats, TibWithoutMarkerEndsAfterItsLastUnitThatIsNotZero) {
  Bytes tib = tib_image(4);
  tib.resize(3 * 512);  // no marker
  // Cutting to 3 units dropped the fourth, which held the closing marker; 3 units of zeros follow.
  // Only the tail of zeros is to be left out, so 1536 bytes remain of 3072.
  tib.resize(6 * 512, 0);
  EXPECT_EQ(carve_first_file(format_tib, tib, 512).size, 3u * 512);
}
