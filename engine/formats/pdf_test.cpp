/*
 * Runs the PDF module's functions on small documents built in memory. The header cases show which
 * finish check gets chosen, and the check cases then show the size that each one leaves. The last
 * two tests read the creation date and the title from the written file.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "engine/formats/format_helpers.h"
#include "engine/formats/document_test_support.h"
#include "engine/formats/file_pdf.h"

using doctest::Bytes;
using doctest::run_header;
using doctest::text_bytes;

TEST(PdfHeader, LinearizedLengthOrTheEndMarker) {
  struct Case {
    std::string start;
    u64 calculated;  // 0: ends at its last %EOF
    const char* extension;
  } cases[] = {
      {"%PDF-1.5\n1 0 obj <</Linearized 1/L 12345/H [1 2]>>", 12345, "pdf"},
      {"%PDF-1.5\n1 0 obj <</Linearized 1>> /L 12345", 0, "pdf"},
      {"%PDF-1.5\n1 0 obj <</Linearized 1/L /H [1 2]>>", 0, "pdf"},                    // no digits
      {"%PDF-1.5\n1 0 obj <</Linearized 1/L 12/H [1 2]>>", 0, "pdf"},                  // before the start
      {"%PDF-1.5\n1 0 obj <</Linearized 1/L 12345678901234567890>>", 0, "pdf"},        // overflows
      {"%PDF-1.4\n%\n<</Illustrator 12 >>", 0, "ai"},
  };
  for (const Case& c : cases) {
    file_recovery fresh{};
    ASSERT_NE(run_header(header_test_pdf, text_bytes(c.start), &fresh), 0) << c.start;
    EXPECT_STREQ(fresh.extension, c.extension);
    EXPECT_EQ(fresh.calculated_size, c.calculated) << c.start;
    // A usable /L value selects the linearized check; without one the file is left to the search
    // for its last end marker.
    EXPECT_EQ(fresh.file_check, c.calculated != 0 ? file_check_pdf_linearized : file_check_pdf) << c.start;
  }
}

// The stated length is 12345. Markers 10 and 20 bytes before it confirm the length, one 345 bytes
// before it does not, and a file of 12000 bytes is too short; the last two give 0.
TEST(PdfCheck, LinearizedFileKeepsItsStatedLengthWhenItEndsThere) {
  struct Case {
    u64 written;
    u64 eof_at;
    u64 size;
  } cases[] = {{16384, 12335, 12345}, {16384, 12325, 12345}, {16384, 12000, 0}, {12000, 11990, 0}};
  for (const Case& c : cases) {
    Bytes bytes(c.written, ' ');
    const std::string eof = "%EOF";
    std::copy(eof.begin(), eof.end(), bytes.begin() + static_cast<long>(c.eof_at));
    doctest::Written w(bytes);
    w.file.calculated_size = 12345;
    file_check_pdf_linearized(&w.file);
    EXPECT_EQ(w.file.file_size, c.size) << c.eof_at;
  }
}

// In the first row the second marker ends at byte 25 and its CR LF at 27, so the trailing "zz" is
// cut. An "x" after the marker is no line end, which leaves 16.
TEST(PdfCheck, PlainFileEndsAfterItsLastEndMarkerAndLineEnd) {
  struct Case {
    std::string bytes;
    u64 size;
  } cases[] = {
      {"%PDF-1.4 a %%EOF\r\nb %%EOF\r\nzz", 27},
      {"%PDF-1.4 a %%EOFx", 16},
      {"%PDF-1.4 no marker", 0},
  };
  for (const Case& c : cases) {
    doctest::Written w(text_bytes(c.bytes));
    file_check_pdf(&w.file);
    EXPECT_EQ(w.file.file_size, c.size) << c.bytes;
  }
}

TEST(PdfCheck, CreationDateFromXmpInBothForms) {
  std::tm when{};
  // tm counts years from 1900 and months from 0, so this is March 2011.
  when.tm_year = 111;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 7;
  // Lets mktime decide on daylight saving, so the expected value holds in the time zone of the
  // machine running the test.
  when.tm_isdst = -1;
  const s64 expected = std::mktime(&when);
  for (const std::string form : {"<xap:CreateDate>2011-03-04T05:06:07", "xap:CreateDate='2011-03-04T05:06:07'"}) {
    doctest::Written w(text_bytes("%PDF-1.4 " + form + " more text after it %%EOF\n"));
    pdf_read_creation_date(&w.file);
    EXPECT_EQ(w.file.file_time, expected) << form;
  }
}

// The last of two titles wins. Hex digits, raw UTF-16 with its byte order mark and the same bytes
// as octal escapes must all decode to plain text. The raw form holds NULs, so its string is built
// with an explicit length of 24.
TEST(PdfRename, FindsTheTitleInEveryStringForm) {
  struct Case {
    std::string bytes;
    std::string title;
  } cases[] = {
      {"%PDF-1.4 /Title (Old) /Title (Report 2020)>>", "Report 2020"},
      {"%PDF-1.4 /Title <5265706f7274>", "Report"},
      {std::string("%PDF-1.4 /Title (\xFE\xFF\0R\0e)", 24), "Re"},
      {"%PDF-1.4 /Title (\\376\\377\\000R\\000e)", "Re"},
      {"%PDF-1.4 no title", ""},
  };
  for (const Case& c : cases) {
    doctest::Written w(text_bytes(c.bytes));
    EXPECT_EQ(pdf_find_title(w.file.output_file, c.bytes.size()), c.title) << c.bytes;
  }
}
