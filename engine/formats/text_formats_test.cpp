/*
 * Checks how text is told from binary data, which extension a text start gets and where a text
 * file ends. The rules are tried first on bare byte arrays: measuring, conversion to lower-case
 * Latin and the cheap check before it. The data checks then run on two joined blocks with sizes
 * set by hand, since their answer depends on file_size and calculated_size as well as on the
 * bytes. The header tests run on short starts, alone or with another file in progress, where an
 * answer of 0 means that no new file begins.
 */
#include <gtest/gtest.h>

#include "engine/formats/format_helpers.h"
#include "engine/formats/document_test_support.h"
#include "engine/formats/file_text.h"
#include "engine/formats/small_formats.h"
#include "engine/formats/text_rules.h"

using doctest::Bytes;
using doctest::InProgress;
using doctest::run_header;
using doctest::text_bytes;

namespace {

// Runs a data check on one block after the previous one; file_size is the new block's offset.
int check_block(int (*check)(const u8*, u32, file_recovery*), const Bytes& previous, const Bytes& current,
                file_recovery* file) {
  Bytes buffer(previous);
  // The data checks split the buffer in the middle, so both blocks must have the same length;
  // otherwise the check would start at the wrong byte.
  buffer.insert(buffer.end(), current.begin(), current.end());
  return check(buffer.data(), static_cast<u32>(buffer.size()), file);
}

Bytes padded(const std::string& text, std::size_t size, u8 fill) {
  Bytes b = text_bytes(text);
  // Text longer than the size is cut, so a caller has to count its characters when the end
  // matters.
  b.resize(size, fill);
  return b;
}

}  // namespace

TEST(TextRules, MeasuresUtf8TextAndConvertsItToLowerLatin) {
  const u8 cafe[] = {'c', 'a', 'f', 0xC3, 0xA9};
  EXPECT_EQ(utf8_text_length(cafe, 5), 5u);
  const u8 euro[] = {'a', 0xE2, 0x82, 0xAC, 'b'};
  // Measuring does not convert: the euro sign is code point 0x20AC, beyond the 256 entries of the
  // table, so the length stops after the 'a'. The conversion below turns the same three bytes into
  // 0x80 and takes in all five.
  EXPECT_EQ(utf8_text_length(euro, 5), 1u);
  u8 out[8];
  EXPECT_EQ(utf8_to_lower_latin(out, euro, 5), 5u);
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(out[0], 'a');
  const u8 upper[] = {'A', 'B', 0xC3, 0x89, 0xF3, 'x'};
  EXPECT_EQ(utf8_to_lower_latin(out, upper, 6), 4u);  // 0xF3 is no text character
  // C3 89 becomes 0xC9 and stays a capital, because lower case is applied to plain ASCII letters
  // only.
  EXPECT_EQ(out[2], 0xC9);
  // The output is closed with a NUL right after the last character taken in.
  EXPECT_EQ(out[3], 0);
  int count = 0;
  // Counting up to 511 also proves that values above 255 are refused and do not run past the
  // table.
  for (u32 c = 0; c < 512; ++c) count += is_text_char(c);
  EXPECT_EQ(count, 162);
}

// The text test converts the start of a block first and the rest only when the start may be a
// text's: the steps must give what one conversion gives, wherever the first step stops.
TEST(TextRules, ConversionInStepsGivesTheSameTextAsOneConversion) {
  // Two samples end inside a character. A cut sequence is judged byte by byte: E2 82 counts as two
  // text bytes, while a lone C3 is no text and ends the conversion after the x.
  const std::string samples[] = {"Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D\nEnd", "ab\xE2\x82",
                                 "AB\xC3\x89\xF3x", "x\xC3", "plain text\n\x01more"};
  for (const std::string& sample : samples) {
    const Bytes bytes = text_bytes(sample);
    const u32 length = static_cast<u32>(bytes.size());
    // One byte more than the input leaves room for the closing NUL when every byte is taken in.
    Bytes whole(length + 1), stepped(length + 1);
    const u32 consumed = utf8_to_lower_latin(whole.data(), bytes.data(), length);
    for (u32 stop = 0; stop <= length; ++stop) {
      lower_latin_progress at{0, 0};
      // A stop inside a character still takes that character whole, so the second call starts
      // behind it and never in its middle.
      utf8_to_lower_latin_until(stepped.data(), bytes.data(), length, stop, &at);
      utf8_to_lower_latin_until(stepped.data(), bytes.data(), length, length, &at);
      EXPECT_EQ(at.consumed, consumed) << sample << " stop " << stop;
      // The extra byte brings the closing NUL into the comparison.
      EXPECT_EQ(Bytes(stepped.begin(), stepped.begin() + at.written + 1), Bytes(whole.begin(), whole.begin() + at.written + 1))
          << sample << " stop " << stop;
    }
  }
}

// The byte check before the conversion may let through what is no text, never refuse what the
// conversion takes in: every lead byte with every following pair that matters.
TEST(TextRules, ByteCheckNeverRefusesBytesTheConversionTakesIn) {
  u8 out[8];
  // The third bytes are the two ends of the continuation range, the one that completes the euro
  // sign, a plain letter and NUL, which ends a text.
  for (unsigned b0 = 0; b0 < 256; ++b0)
    for (unsigned b1 = 0; b1 < 256; ++b1)
      for (u8 b2 : {0x80, 0xAC, 0xBF, 0x61, 0x00}) {
        const u8 bytes[] = {static_cast<u8>(b0), static_cast<u8>(b1), b2, 'z'};
        // The count asked of the byte check is what the real conversion took in, so a refusal
        // would mean a text lost.
        const u32 consumed = utf8_to_lower_latin(out, bytes, sizeof bytes);
        ASSERT_TRUE(may_convert_at_least(bytes, sizeof bytes, consumed)) << b0 << " " << b1 << " " << int{b2};
      }
  const u8 binary[] = {'t', 'e', 'x', 't', 0x01, 'm', 'o', 'r', 'e', '!'};
  // The 0x01 is the fifth byte, so asking for ten fails while asking for four passes.
  EXPECT_FALSE(may_convert_at_least(binary, sizeof binary, 10));
  EXPECT_TRUE(may_convert_at_least(binary, sizeof binary, 4));
  EXPECT_FALSE(may_convert_at_least(binary, 3, 4));  // fewer bytes than asked for
}

TEST(TextRules, TextDataCheckEndsAtTheFirstByteThatIsNotText) {
  struct Case {
    std::string block;
    int answer;
    u64 calculated;  // file_size is 1024
  } cases[] = {
      {std::string(512, 'a'), DATA_CHECK_GROW, 1536},
      {std::string(12, 'a'), DATA_CHECK_END, 1036},  // ten or more text bytes, then a NUL
      {std::string(9, 'a'), DATA_CHECK_END, 7},      // fewer: the previous block's end stays
  };
  for (const Case& c : cases) {
    file_recovery file{};
    reset_file_recovery(&file);
    file.file_size = 1024;
    // 7 is a value no case computes, so finding it afterwards shows that the field was left alone.
    file.calculated_size = 7;
    EXPECT_EQ(check_block(data_check_txt, Bytes(512, 'x'), padded(c.block, 512, 0), &file), c.answer) << c.block.size();
    EXPECT_EQ(file.calculated_size, c.calculated) << c.block.size();
  }
}

TEST(TextRules, HtmlEndsAfterItsEndTagEvenAcrossTwoBlocks) {
  file_recovery file{};
  reset_file_recovery(&file);
  file.file_size = 512;
  file.calculated_size = 512;
  // 508 letters and the first four characters of the tag fill the block; the other three open the
  // next one, hence 512 + 3. The capitals show that case does not matter.
  Bytes previous = padded(std::string(508, 'a') + "</HT", 512, 0);
  EXPECT_EQ(check_block(data_check_html, previous, padded("ML>\nmore", 512, 'b'), &file), DATA_CHECK_END);
  EXPECT_EQ(file.calculated_size, 512u + 3);

  // On a file's first block the previous disk block is not the file's: its end tag is ignored.
  reset_file_recovery(&file);
  // The tag lies wholly in the earlier block. With file_size 0 the search must skip it and count
  // the 512 letters as text.
  previous = padded(std::string(505, 'a') + "</html>", 512, 0);
  EXPECT_EQ(check_block(data_check_html, previous, Bytes(512, 'c'), &file), DATA_CHECK_GROW);
  EXPECT_EQ(file.calculated_size, 512u);
}

TEST(TextHeaders, ChooseTheExtensionFromTheHeader) {
  struct Case {
    header_test_fn test;
    std::string start;
    const char* extension;  // null: refused
  } cases[] = {
      {header_test_text_table, "#!/bin/sh\necho", "sh"},
      {header_test_text_table, "REGEDIT4\r\n", "reg"},
      {header_test_mail, "From someone Thu", nullptr},
      {header_test_mail, "From someone@example.org Thu", "mbox"},
      {header_test_mail, "From MAILER-DAEMON Thu", "mbox"},
      {header_test_xml, "<?xml version=\"1.0\"?>\n<svg width=\"1\">", "svg"},
      {header_test_xml, "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC>", "plist"},
      {header_test_xml, "<?xml version=\"1.0\"?>\n<root/>", "xml"},
      {header_test_package, "package Foo::Bar;\n1;", "pm"},
      {header_test_package, "package foo;\npublic class A {}", "java"},
      {header_test_package, "package foo\n;", nullptr},
      {header_test_stl, "solid cube\n  facet normal 0 0 1", "stl"},
      {header_test_stl, "solid cube\n", nullptr},
      {header_test_dc, "0000SC V10", "dc"},
      {header_test_dc, "9999SC V10", nullptr},
  };
  for (const Case& c : cases) {
    file_recovery fresh{};
    const int answer = run_header(c.test, text_bytes(c.start), &fresh);
    if (c.extension == nullptr) {
      EXPECT_EQ(answer, 0) << c.start;
    } else {
      // Stops the test on a refusal, as the extension of a refused header has nothing to compare.
      ASSERT_NE(answer, 0) << c.start;
      EXPECT_STREQ(fresh.extension, c.extension) << c.start;
    }
  }
}

// The numbered Return-Path start gives emlx in the Txt tests when nothing is in progress, so the 0
// here is owed to the open mailbox.
TEST(TextHeaders, AMailboxInProgressKeepsItsMessagesAndItsHtml) {
  InProgress mbox("tx?", "mbox");
  file_recovery fresh{};
  EXPECT_EQ(run_header(header_test_mail, text_bytes("Return-Path: <a@b>\n"), &fresh, &mbox.file), 0);
  EXPECT_EQ(run_header(header_test_html, text_bytes("<!DOCTYPE html>\n"), &fresh, &mbox.file), 0);
  EXPECT_EQ(run_header(header_test_txt, text_bytes("12\nReturn-Path: <a@b>\n"), &fresh, &mbox.file), 0);
  InProgress doc("doc");
  EXPECT_EQ(run_header(header_test_rtf, text_bytes("{\\rtf1"), &fresh, &doc.file), 0);
  InProgress pdf("pdf");
  EXPECT_EQ(run_header(header_test_xmp, text_bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\""), &fresh, &pdf.file), 0);
}

TEST(TextHeaders, FooterFormatsEndAtTheirFooterAndItsLineEnd) {
  struct Case {
    std::string bytes;
    u64 calculated;
    u64 size;
  } cases[] = {
      {"<a>x</a>\r\nzz", 0, 10},
      {"<a>x</a>\nqq>", 9, 9},  // a '>' after the text's end is not the file's
      {"\nno tag here", 0, 0},  // a rejected file does not keep the line end at its start
  };
  for (const Case& c : cases) {
    doctest::Written w(text_bytes(c.bytes));
    w.file.calculated_size = c.calculated;
    file_check_xml(&w.file);
    EXPECT_EQ(w.file.file_size, c.size) << c.bytes;
  }
}

TEST(Txt, ChoosesTheExtensionFromTheText) {
  std::string csv, changed, prose, braces, repeated;
  // Twelve lines with two semicolons each make a steady column count; the x;y;z;w line added to
  // the second text has three and breaks it.
  for (int i = 0; i < 12; ++i) csv += "a;" + std::to_string(i) + ";c\n";
  // Six lines of 51 bytes give 306 bytes of ordinary prose, enough to be accepted as txt by
  // itself.
  for (int i = 0; i < 6; ++i) prose += "The quick brown fox jumps over the lazy dog again.\n";
  changed = csv + "x;y;z;w\n" + prose;
  braces = "{\"name\": \"value\", \"list\": [1, 2, 3],\n" + prose;
  // One letter repeated 150 times puts the index of coincidence close to 1, far above that of real
  // language.
  repeated = std::string(150, 'a') + "\n";
  struct Case {
    std::string start;
    const char* extension;
  } cases[] = {
      {"12\nReturn-Path: <a@b>\n", "emlx"},
      {"@ECHO OFF\r\ndir\r\n", "bat"},
      {"@echo off", "bat"},  // followed by bytes that are no text
      {"#!/usr/bin/env python3\nprint(1)\n", "py"},
      {std::string("#!\x01perl\n", 8), "pl"},
      {csv, "csv"},
      {changed, "txt"},
      {prose, "txt"},
      {braces, "json"},
      {repeated, nullptr},  // coincidence above 0.9
      {"#include <stdio.h>\nint x;\n", "c"},
      {"short\n", nullptr},
      {"no line feed at all in this line of text", nullptr},
      {"a line cut\x01 before its end\n" + prose, nullptr},  // the text ends before its first line end
  };
  for (const Case& c : cases) {
    file_recovery fresh{};
    const int answer = run_header(header_test_txt, text_bytes(c.start), &fresh);
    if (c.extension == nullptr) {
      EXPECT_EQ(answer, 0) << c.start;
    } else {
      ASSERT_NE(answer, 0) << c.start;
      EXPECT_STREQ(fresh.extension, c.extension) << c.start;
    }
  }
}

TEST(Txt, EmlxLengthIsTheDigitsThePrefixAndTheMessage) {
  file_recovery fresh{};
  ASSERT_NE(run_header(header_test_txt, text_bytes("12\nReturn-Path: <a@b>\n"), &fresh), 0);
  // The digits and their line feed take 3 bytes and the message 12, which makes 15. In the second
  // case the prefix is 11 bytes long.
  EXPECT_EQ(fresh.calculated_size, 15u);
  // A ten-digit length needs 64 bits.
  ASSERT_NE(run_header(header_test_txt, text_bytes("9999999999\nReceived: from x\n"), &fresh), 0);
  EXPECT_EQ(fresh.calculated_size, 9999999999ULL + 11);
}

TEST(Txt, TextInsideAFileInProgressOnlyWhereThatFileMayHoldIt) {
  std::string prose;
  for (int i = 0; i < 6; ++i) prose += "The quick brown fox jumps over the lazy dog again.\n";
  file_recovery fresh{};
  InProgress young_jpg("jpg");
  // 1024 bytes are fewer than the minimum of 4096, so the picture is still too young to be ended
  // by text. Without these two values the same prose is accepted below.
  young_jpg.file.min_size = 4096;
  young_jpg.file.file_size = 1024;
  EXPECT_EQ(run_header(header_test_txt, text_bytes(prose), &fresh, &young_jpg.file), 0);
  InProgress jpg("jpg");
  EXPECT_NE(run_header(header_test_txt, text_bytes(prose), &fresh, &jpg.file), 0);
  // The same prose behind "exif:" is taken as part of the picture.
  EXPECT_EQ(run_header(header_test_txt, text_bytes("exif:" + prose), &fresh, &jpg.file), 0);
  InProgress png("png");
  EXPECT_EQ(run_header(header_test_txt, text_bytes(prose), &fresh, &png.file), 0);
}

TEST(Txt, IniSectionNeedsThreeCharactersInItsBrackets) {
  EXPECT_TRUE(is_ini_section(reinterpret_cast<const u8*>("[abc]\nx=1")));
  EXPECT_FALSE(is_ini_section(reinterpret_cast<const u8*>("[ab]\nx=1")));
  // Five characters stand in the brackets, yet the hyphens make the section fail.
  EXPECT_FALSE(is_ini_section(reinterpret_cast<const u8*>("[a-b-c]")));
}

TEST(Win, OperaPreferencesEndRightAfterTheirText) {
  file_recovery file{};
  reset_file_recovery(&file);
  file.file_size = 512;
  file.calculated_size = 512;
  EXPECT_EQ(check_block(data_check_win, Bytes(512, 'a'), padded("key=value\nmore", 512, 0), &file), DATA_CHECK_END);
  // The text has 9 + 1 + 4 = 14 bytes before the first NUL.
  EXPECT_EQ(file.calculated_size, 512u + 14);
}

TEST(FindBytes, NeverLooksPastTheData) {
  const u8 data[] = {'a', 'b', 'c', 'd'};
  // The limit of 100 is far beyond the four bytes and must be cut to the data's length.
  EXPECT_EQ(find_bytes(data, 4, "cd", 2, 100), 2u);
  // With a limit of 1 the match at offset 2 lies too far on to be reported.
  EXPECT_EQ(find_bytes(data, 4, "cd", 2, 1), NOT_FOUND);
  // The d is the last byte, so comparing the second letter would read behind the data.
  EXPECT_EQ(find_bytes(data, 4, "de", 2), NOT_FOUND);
  EXPECT_EQ(find_bytes(data, 1, "ab", 2), NOT_FOUND);
}
