/*
 * Compares the local time and the millisecond clock with the system's own clock and Sleep.
 */
#include "defrag/native/nvx_time.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "defrag/native/nvx_startup.h"

namespace {

TEST(NvxTime, LocalTimeMatchesTheSystemClock) {
  ASSERT_EQ(nvx_init(), 0);
  nvx_time_fields t;
  SYSTEMTIME expected;
  GetLocalTime(&expected);
  ASSERT_EQ(nvx_get_local_time(&t), 0);
  // Year, month and weekday stay equal between the two reads unless midnight falls between them;
  // finer fields could differ.
  EXPECT_EQ(t.year, expected.wYear);
  EXPECT_EQ(t.month, expected.wMonth);
  EXPECT_EQ(t.weekday, expected.wDayOfWeek);
  EXPECT_EQ(nvx_get_local_time(nullptr), -1);
}

TEST(NvxTime, MillisecondClockFollowsTheSystemsCounter) {
  ASSERT_EQ(nvx_init(), 0);
  uint64_t before = nvx_xtime();
  Sleep(30);
  uint64_t after = nvx_xtime();
  EXPECT_GE(after - before, 25u);
  EXPECT_LT(after - before, 5000u);
}

}  // namespace
