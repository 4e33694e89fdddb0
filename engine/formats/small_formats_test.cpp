/*
 * Feeds hand-made file starts to the header tests through run_header and checks the answer and the
 * extension left in `fresh`. The second test follows a size stated in the header into
 * calculated_size and, for wpd, on through the check hook to the final file size.
 */
#include <gtest/gtest.h>

#include "engine/formats/format_helpers.h"
#include "ondisk/byte_order.h"
#include "engine/formats/document_test_support.h"
#include "engine/formats/small_formats.h"

using doctest::Bytes;
using doctest::run_header;
using doctest::text_bytes;

TEST(SmallFormats, HeaderTestsAcceptOrRefuse) {
  // Only the date varies: year byte 95 passes, while 80 and 120 fall outside the accepted range.
  auto dbf = [](u8 year, u8 month, u8 day) { return Bytes{0x03, year, month, day}; };
  Bytes pfx{0x30, 0x82, 0x0A, 0x00, 0x02, 0x01, 0x03, 0x30, 0x82};
  Bytes wpd(24, 0);
  wpd[0] = 0xFF;
  wpd[1] = 'W';
  wpd[2] = 'P';
  wpd[3] = 'C';
  Bytes wpd_other = wpd;
  // The four leading bytes stay right, so the refusal has to come from later ones.
  wpd_other[9] = 0x2C;
  wpd_other[10] = 0x05;
  struct Case {
    header_test_fn test;
    Bytes start;
    const char* extension;
  } cases[] = {
      {header_test_dbf, dbf(95, 6, 15), "dbf"},
      {header_test_dbf, dbf(80, 6, 15), nullptr},
      {header_test_dbf, dbf(120, 6, 15), nullptr},
      {header_test_dbf, dbf(95, 13, 15), nullptr},
      {header_test_a, text_bytes("!<arch>\ndebian-binary   "), "deb"},
      {header_test_a, text_bytes("!<arch>\nlibc.o/         "), "a"},
      {header_test_pfx, pfx, "pfx"},
      {header_test_wpd, wpd_other, nullptr},
      {header_test_MYI, Bytes{0xFE, 0x01, 0x09, 0x09, 0x03, 0x00}, "frm"},
      {header_test_MYI, Bytes{0xFE, 0x01, 0x0B, 0x09, 0x03, 0x00}, nullptr},
      {header_test_dbn, text_bytes("File created on 2020\n[HEADER]"), "dbn"},
      {header_test_dbn, text_bytes("File created on 2020\n"), nullptr},
  };
  for (const Case& c : cases) {
    // A new record per case, so an extension from an earlier case cannot satisfy this one.
    file_recovery fresh{};
    const int answer = run_header(c.test, c.start, &fresh);
    if (c.extension == nullptr) {
      EXPECT_EQ(answer, 0);
    } else {
      ASSERT_NE(answer, 0) << c.extension;
      EXPECT_STREQ(fresh.extension, c.extension);
    }
  }
  Bytes dbf_reserved = dbf(95, 6, 15);
  // Byte 20 exists only after the resize; the date is the one accepted above.
  dbf_reserved.resize(32, 0);
  dbf_reserved[20] = 1;
  file_recovery fresh{};
  EXPECT_EQ(run_header(header_test_dbf, dbf_reserved, &fresh), 0);
}

TEST(SmallFormats, StatedSizesDecideTheLength) {
  file_recovery fresh{};
  ASSERT_NE(run_header(header_test_pfx, Bytes{0x30, 0x82, 0x0A, 0x00, 0x02, 0x01, 0x03, 0x30, 0x82}, &fresh), 0);
  // The big-endian length 0x0A00 is 2560, plus the 4 bytes of tag and length before it.
  EXPECT_EQ(fresh.calculated_size, 2564u);

  Bytes wpd(24, 0);
  wpd[0] = 0xFF;
  wpd[1] = 'W';
  wpd[2] = 'P';
  wpd[3] = 'C';
  wpd[9] = 0x0A;
  wpd[10] = 0x02;
  put_le32(wpd.data() + 20, 5000);
  ASSERT_NE(run_header(header_test_wpd, wpd, &fresh), 0);
  // More data than the stated 5000, so the check has to cut the file; the size is carried over by
  // hand because this is a separate record.
  doctest::Written w(Bytes(8192, 1));
  w.file.calculated_size = fresh.calculated_size;
  fresh.file_check(&w.file);
  EXPECT_EQ(w.file.file_size, 5000u);
}
