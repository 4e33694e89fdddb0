/*
 * Tables of inputs and expected results cover sizes and time intervals in both directions, with
 * the returned length checked along with the text. Bad arguments are checked by their return value
 * and, for sizes, by the error message caught in a trace capture. Many rows sit at limits: just
 * below a unit, the largest 64-bit count, or more digits than a number can hold.
 */
#include "defrag/native/nvx_size.h"

#include <gtest/gtest.h>

#include <cstring>

#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

TEST(NvxSizes, BytesToText) {
  ASSERT_EQ(nvx_init(), 0);
  // The rows also fix that digits are cut and not rounded, that a negative digit count means none,
  // and that digits past the fifteenth are zeros.
  struct row {
    uint64_t bytes;
    int digits;
    const char* text;
  } rows[] = {
      {1536, 2, "1.50 KB"},
      {1023, 0, "1023 B"},
      {0, 1, "0.0 B"},
      {5ULL * 1024 * 1024 * 1024 - 1, 2, "4.99 GB"},
      {1073741824, 2, "1.00 GB"},
      {18446744073709551615ULL, 2, "15.99 EB"},
      {500107862016ULL, 1, "465.7 GB"},
      {1024, 20, "1.00000000000000000000 KB"},
      {3 * 1024 + 512, -4, "3 KB"},
  };
  for (const row& r : rows) {
    char buffer[64];
    EXPECT_EQ(nvx_bytes_to_hr(r.bytes, r.digits, buffer, sizeof buffer), static_cast<int>(std::strlen(r.text)));
    EXPECT_STREQ(buffer, r.text) << r.bytes;
  }
}

TEST(NvxSizes, BytesToTextRefusesBadBuffersAndCutsShortOnes) {
  TraceCapture trace;
  // Holds five characters and a terminator, while "1.50 KB" needs seven and one.
  char buffer[6];
  EXPECT_EQ(nvx_bytes_to_hr(1536, 2, buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "1.50 ");
  EXPECT_EQ(nvx_bytes_to_hr(1, 0, nullptr, 10), -1);
  EXPECT_EQ(nvx_bytes_to_hr(1, 0, buffer, 0), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_bytes_to_hr: the second parameter is incorrect"));
  EXPECT_TRUE(trace.contains("ERROR: nvx_bytes_to_hr: the third parameter is incorrect"));
}

TEST(NvxSizes, TextToBytes) {
  TraceCapture trace;
  // "1.05" and "1.1" differ by the zero after the point, "1.1" and "1.10" must agree, and "12abc"
  // has no unit, so its leading digits count as bytes.
  struct row {
    const char* text;
    uint64_t bytes;
  } rows[] = {
      {"1.5 GB", 1610612736ULL}, {"2 mb", 2097152},           {"1.05 KB", 1075},
      {"1.1 KB", 1126},          {"100", 100},                {"1.1 GB", 1181116006ULL},
      {"1.10 GB", 1181116006ULL}, {"12abc", 12},              {"  +7kb", 7168},
      // Beyond 64 bits the result saturates instead of wrapping round.
      {"3 ZB", UINT64_MAX},      {"0 YB", 0},                 {"20000 PB", UINT64_MAX},
      {"99999999999999999999999", UINT64_MAX},                {"-5 KB", 0},
  };
  for (const row& r : rows) EXPECT_EQ(nvx_hr_to_bytes(r.text), r.bytes) << r.text;
  EXPECT_EQ(nvx_hr_to_bytes(nullptr), 0u);
  EXPECT_TRUE(trace.contains("ERROR: nvx_hr_to_bytes: the first parameter is incorrect"));
}

TEST(NvxIntervals, TextToSecondsAndBack) {
  ASSERT_EQ(nvx_init(), 0);
  // "1d 2h 30m" is 86400 + 7200 + 1800 = 95400. A number without a unit adds nothing, a blank
  // inside a number is skipped so that "1 2m" is 12 minutes, and repeated units add up.
  struct parse_row {
    const char* text;
    uint64_t seconds;
  } parses[] = {
      {"1d 2h 30m", 95400}, {"1y", 30758400}, {"2H", 7200}, {"90", 0}, {"1 2m", 720}, {"5s 5s", 10}, {"", 0},
      {"99999999999999999999999999y", UINT64_MAX},
  };
  for (const parse_row& r : parses) EXPECT_EQ(nvx_parse_interval(r.text), r.seconds) << r.text;
  EXPECT_EQ(nvx_parse_interval(nullptr), 0u);
  // Far more digits than 64 bits can hold must saturate as well.
  std::string digits(200, '1');
  EXPECT_EQ(nvx_parse_interval((digits + "s").c_str()), UINT64_MAX);

  // Each unit is written even when it is zero. The last row is the largest 32-bit input, whose 20
  // characters fit the buffer below.
  struct format_row {
    uint32_t seconds;
    const char* text;
  } formats[] = {
      {95400, "0y 1d 2h 30m 0s"}, {30758400, "1y 0d 0h 0m 0s"}, {59, "0y 0d 0h 0m 59s"},
      {0xFFFFFFFF, "139y 226d 6h 28m 15s"},
  };
  for (const format_row& r : formats) {
    char buffer[32];
    EXPECT_EQ(nvx_format_interval(r.seconds, buffer), static_cast<int>(std::strlen(r.text)));
    EXPECT_STREQ(buffer, r.text);
  }
  // A null buffer gives 0 here, unlike the -1 of nvx_bytes_to_hr.
  EXPECT_EQ(nvx_format_interval(1, nullptr), 0);
}

}  // namespace
