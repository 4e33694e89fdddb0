/*
 * Pins the text helpers at their edges: cut output, zero sizes, failed partial matches and blank
 * input. It also covers volume labels, the time conversions and the allocator's exit on a request
 * of 0 bytes.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/base/text_util.h"
#include "engine/disk/base/time_convert.h"

namespace {

// engine_vsnprintf takes a va_list, so a variadic function is needed to build one from plain
// arguments.
int call_vsnprintf(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = engine_vsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}

TEST(TextUtil, FormatTextCountsWhatFitsAndVsnprintfTheWholeText) {
  char buffer[8];
  EXPECT_EQ(format_text(buffer, sizeof buffer, "%s", "01234567890123456789"), 7);
  EXPECT_STREQ(buffer, "0123456");
  // The result is the whole text's length although only 7 characters fit, unlike format_text
  // above.
  EXPECT_EQ(call_vsnprintf(buffer, sizeof buffer, "%s", "01234567890123456789"), 20);
  EXPECT_STREQ(buffer, "0123456");
  // 12345678901 does not fit in 32 bits, so the 11 digits show that the full 64-bit argument is
  // read.
  EXPECT_EQ(call_vsnprintf(buffer, sizeof buffer, "%llu", 12345678901ULL), 11);
  EXPECT_EQ(format_text(buffer, 0, "%s", "x"), 0);
}

TEST(TextUtil, CompareAndFindIgnoringCase) {
  EXPECT_EQ(compare_text_nocase("ABC", "abc12", 3), 0);
  // At index 3 the first text has ended while the second holds '1'.
  EXPECT_NE(compare_text_nocase("ABC", "abc12", 5), 0);
  // The limit lies beyond both texts, so the comparison has to stop at their terminators.
  EXPECT_EQ(compare_text_nocase("ab", "AB", 5), 0);
  const char* hay = "xxaaBc";
  EXPECT_EQ(find_text_nocase(hay, "ABC"), hay + 3);  // after a failed partial match at "aa"
  EXPECT_EQ(find_text_nocase(hay, "c"), hay + 5);
  EXPECT_EQ(find_text_nocase(hay, "abd"), nullptr);
}

TEST(TextUtil, PowersOfTwo) {
  // 4096 is 2^12, so it needs 13 bits, and as a power of two it rounds to itself.
  const struct {
    u32 value, bits, pow2;
  } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {3, 2, 4}, {5, 3, 8}, {4096, 13, 4096}};
  for (const auto& c : cases) {
    EXPECT_EQ(bit_length(c.value), c.bits) << c.value;
    EXPECT_EQ(round_up_pow2(c.value), c.pow2) << c.value;
  }
}

TEST(TextUtil, LabelsAndTrimmedTexts) {
  partition_record* p = create_partition_record(&scheme_i386);
  copy_volume_label("NO NAME    ", p, 11);
  EXPECT_STREQ(p->volume_label, "NO NAME");
  copy_volume_label("ABCDEFG    ", p, 11);
  EXPECT_STREQ(p->volume_label, "ABCDEFG");
  std::string long_label(100, 'x');
  copy_volume_label(long_label.c_str(), p, 100);
  // The limit passed was 100, but a label stops at 79 characters.
  EXPECT_EQ(std::strlen(p->volume_label), 79u);
  engine_free(p);

  char word[] = "  hello  ";
  char* copy = copy_trimmed_text(word);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  engine_free(copy);
  char single[] = "  x  ";
  EXPECT_EQ(copy_trimmed_text(single), nullptr);
  char blank[] = "   ";
  EXPECT_EQ(copy_trimmed_text(blank), nullptr);
}

TEST(TimeConvert, DosAndNtfsTimes) {
  // The offset is global and goes into every DOS time, so the fixed numbers below hold only while
  // it is 0.
  fat_time_offset = 0;
  EXPECT_EQ(dos_time_to_unix(0x0021, 0), 315532800);
  const u16 march_1980 = (0 << 9) | (3 << 5) | 1;
  // 1980 is a leap year, so 1 March lies 31 + 29 days after 1 January.
  EXPECT_EQ(dos_time_to_unix(march_1980, 0), 315532800 + (31 + 29) * 86400);
  // The low five bits count two-second steps, so 5 stands for 10 seconds.
  const u16 noon_seconds = (12 << 11) | (30 << 5) | 5;  // 12:30:10
  EXPECT_EQ(dos_time_to_unix(0x0021, noon_seconds), 315532800 + 12 * 3600 + 30 * 60 + 10);
  EXPECT_EQ(ntfs_time_to_unix(116444736000000000ULL), 0);
  EXPECT_EQ(ntfs_time_to_unix(116444736000000000ULL + 10000000ULL * 86400), 86400);
}

TEST(EngineAllocDeathTest, ZeroBytesEndTheProcess) {
  // The death test runs the call in a child process, so the exit does not end the test run.
  EXPECT_EXIT(engine_alloc(0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
