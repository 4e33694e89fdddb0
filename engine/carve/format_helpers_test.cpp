/*
 * Checks the helpers that formats share for settling a file's size, finding its footer, accepting
 * a line end and renaming it from its content. The size helpers work on a record and leave their
 * verdict in file_size, where 0 means rejected. Those that read content get a temporary file as
 * the record's output file, and the renaming tests use real files in a scratch folder.
 */
#include "engine/formats/format_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/test_paths.h"

namespace {

// Owns a temporary stream that is closed, and thereby deleted, at the end of the scope. Records
// only borrow the pointer and must not close it. Writing leaves the position at the end of the
// bytes.
struct TempFile {
  std::FILE* file;
  explicit TempFile(const std::vector<u8>& bytes) : file(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
  }
  ~TempFile() { std::fclose(file); }
};

file_recovery sized(u64 file_size, u64 calculated_size) {
  file_recovery f{};
  f.file_size = file_size;
  f.calculated_size = calculated_size;
  return f;
}

}  // namespace

// The hooks differ when the data is shorter than calculated: at 100 of 200 bytes the scan hook
// asks for more, the exact check rejects with 0 and the cutting check keeps 100. At 300 bytes all
// three settle on 200.
TEST(SizeHooks, EndKeepOrRejectByTheCalculatedSize) {
  struct Case {
    u64 file_size, calculated;
    int until_answer;
    u64 until_size, exact_size, cut_size;
  } cases[] = {
      {100, 200, DATA_CHECK_GROW, 100, 0, 100},
      {200, 200, DATA_CHECK_END, 200, 200, 200},
      {300, 200, DATA_CHECK_END, 200, 200, 200},
  };
  for (const auto& c : cases) {
    file_recovery f = sized(c.file_size, c.calculated);
    EXPECT_EQ(data_check_until_size(nullptr, 0, &f), c.until_answer);
    EXPECT_EQ(f.file_size, c.until_size);
    // Rebuilt before each hook, because the previous one may have changed file_size.
    f = sized(c.file_size, c.calculated);
    file_check_exact_size(&f);
    EXPECT_EQ(f.file_size, c.exact_size);
    f = sized(c.file_size, c.calculated);
    file_check_cut_to_size(&f);
    EXPECT_EQ(f.file_size, c.cut_size);
  }
}

TEST(SearchBackward, FindsTheLastOccurrenceAcrossPieceBorders) {
  std::vector<u8> bytes(10000, 0);
  const u8 footer[] = {'E', 'N', 'D', '!'};
  auto place = [&](u64 at) { std::copy(footer, footer + 4, bytes.begin() + at); };
  place(100);
  // This footer starts at 5902 and covers 5902-5905, so it straddles 5904, which is 4096 bytes
  // back from the end.
  place(10000 - 4096 - 2);
  TempFile f(bytes);
  EXPECT_EQ(search_backward(f.file, 10000, footer, 4), 10000u - 4096 - 2);
  // The end is exclusive: a search ending at 5902 cannot see the footer that starts there and
  // falls back to the one at 100. With the end at 100 nothing is left to find, and the answer is
  // 0.
  EXPECT_EQ(search_backward(f.file, 10000 - 4096 - 2, footer, 4), 100u);
  EXPECT_EQ(search_backward(f.file, 100, footer, 4), 0u);
  EXPECT_EQ(search_backward(f.file, 10000 - 4096 + 1, footer, 4), 100u);  // one that ends beyond the end
}

// Whatever size the pieces read back are, a footer across any 4096-byte border is found, and so is
// the last of many first-byte candidates that lie after it.
TEST(SearchBackward, FindsAFooterAcrossEveryBorderBehindFalseStarts) {
  const u8 footer[] = {'E', 'N', 'D', '!'};
  constexpr u64 size = 20 * 4096;
  for (u64 border = 4096; border < size; border += 4096) {
    // One, two or three bytes before the border are all the ways a four-byte footer can be split
    // by it.
    for (u64 before : {1, 2, 3}) {
      std::vector<u8> bytes(size, 'x');
      // Every fifth byte starts like the footer without completing it, so a search that stops at
      // its first candidate from the end would miss the real one.
      for (u64 k = 0; k < size; k += 5) bytes[k] = 'E';
      std::copy(footer, footer + 4, bytes.begin() + static_cast<long>(border - before));
      TempFile f(bytes);
      EXPECT_EQ(search_backward(f.file, size, footer, 4), border - before);
    }
  }
}

TEST(FileTrimAfterFooter, EndsAfterTheLastFooterOrRejects) {
  std::vector<u8> bytes(5000, 'x');
  bytes[3000] = 'Y';
  bytes[3001] = 'Z';
  TempFile f(bytes);
  const u8 footer[] = {'Y', 'Z'};
  file_recovery file{};
  file.output_file = f.file;
  file.file_size = 5000;
  // The footer starts at 3000, is 2 bytes long and has 4 more bytes after it: 3000 + 2 + 4 = 3006.
  file_trim_after_footer(&file, footer, 2, 4);
  EXPECT_EQ(file.file_size, 3006u);
  // The footer now lies past the file's size, so it must not count although the stream still holds
  // it.
  file.file_size = 2000;
  file_trim_after_footer(&file, footer, 2, 0);
  EXPECT_EQ(file.file_size, 0u);
}

// The cases fit a mode read as bits: 1 for a line feed, 2 for the pair, 4 for a carriage return.
// Mode 6 therefore adds nothing for a lone line feed, and mode 4 takes only the first byte of a
// pair.
TEST(FileAllowLineEnd, AddsTheLineEndTheModeAllows) {
  struct Case {
    const char* after;
    int mode;
    u64 added;
  } cases[] = {{"\nx", 1, 1}, {"\nx", 6, 0}, {"\r\nx", 2, 2}, {"\r\nx", 4, 1}, {"\rx", 4, 1}, {"\rx", 3, 0}};
  for (const auto& c : cases) {
    std::vector<u8> bytes(10 + std::strlen(c.after), 'a');
    std::copy(c.after, c.after + std::strlen(c.after), bytes.begin() + 10);
    TempFile f(bytes);
    file_recovery file{};
    file.output_file = f.file;
    // The size ends just before the line end, which is where the helper has to look.
    file.file_size = 10;
    file_allow_line_end(&file, c.mode);
    EXPECT_EQ(file.file_size, 10 + c.added) << c.mode;
  }
}

TEST(RenameFromContent, BuildsTheNameFromTheLowBytesOfAUtf16Text) {
  namespace fs = std::filesystem;
  const std::string dir = kvtest::scratch_dir() + "/rename/";
  fs::create_directories(dir);
  // Puts the low byte first and a zero after it, so 15 characters become 30 bytes.
  auto utf16 = [](const std::string& s) {
    std::vector<u8> out;
    for (char c : s) {
      out.push_back(static_cast<u8>(c));
      out.push_back(0);
    }
    return out;
  };
  // A colon and the space after it become a single underscore, and a text of spaces adds nothing
  // to the name. A new extension is used whatever keep says; without one, keep decides whether the
  // old extension stays.
  struct Case {
    std::string text;
    const char* new_extension;
    int keep;
    std::string expected;
  } cases[] = {
      {"My Report: 2020", nullptr, 1, "f0000001_My_Report_2020.doc"},
      {"     ", "xls", 1, "f0000001.xls"},
      {"", nullptr, 0, "f0000001"},
      {"Title", "ppt", 0, "f0000001_Title.ppt"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that a file left by an earlier one can neither satisfy the check
    // nor block the new name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "f0000001.doc") << "x";
    file_recovery file{};
    std::snprintf(file.file_name, sizeof file.file_name, "%sf0000001.doc", dir.c_str());
    const std::vector<u8> text = utf16(c.text);
    rename_from_content(&file, c.text.empty() ? nullptr : text.data(), text.size(), 0, c.new_extension, c.keep);
    EXPECT_EQ(std::string(file.file_name), dir + c.expected);
    EXPECT_TRUE(fs::exists(dir + c.expected)) << c.expected;
  }
}

// The wanted name is already taken by a 5-byte file. The rename is given up, file_name still names
// the existing .doc, and the other file keeps its content.
TEST(RenameFromContent, NeverReplacesAnotherFile) {
  namespace fs = std::filesystem;
  const std::string dir = kvtest::scratch_dir() + "/rename_clash/";
  fs::create_directories(dir);
  std::ofstream(dir + "f0000001.doc") << "x";
  std::ofstream(dir + "f0000001.xls") << "other";
  file_recovery file{};
  std::snprintf(file.file_name, sizeof file.file_name, "%sf0000001.doc", dir.c_str());
  rename_from_content(&file, nullptr, 0, 0, "xls", 0);
  EXPECT_EQ(std::string(file.file_name), dir + "f0000001.doc");
  EXPECT_EQ(fs::file_size(dir + "f0000001.xls"), 5u);
}
