/*
 * Walks the planned views of several sizes, where each must begin at the end of the one before,
 * and checks the size text on both sides of its unit limits.
 */
#include "shredder/shred_plan.h"

#include <gtest/gtest.h>

namespace {

TEST(ShredWindows, CoverEveryByteOnceInOrder) {
  constexpr uint64_t kWindow = uint64_t{64} << 20;
  // The sizes near 4 GiB catch 32-bit arithmetic: 2^32 + 10 needs 65 views of 64 MiB, but cut to
  // 32 bits it would be 10 bytes in one view.
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, (uint64_t{1} << 32) - 1, (uint64_t{1} << 32) + 10,
                        kWindow, kWindow + 1}) {
    uint64_t next = 0;
    for (const ShredWindow& window : PlanShredWindows(size, kWindow)) {
      EXPECT_EQ(window.offset, next);
      EXPECT_GT(window.length, 0u);
      EXPECT_LE(window.length, kWindow);
      next = window.offset + window.length;
    }
    EXPECT_EQ(next, size) << size;
  }
  EXPECT_TRUE(PlanShredWindows(5, 0).empty());
}

TEST(FileSizeText, UnitsAndLimits) {
  struct Case {
    uint64_t size;
    const char* text;
  } const cases[] = {{0, "0 B"},           {1024, "1024 B"},           {1025, "1 KB"},
                     {1048576, "1024 KB"}, {1048577, "1 MB"},          {1073741825, "1 GB"},
                     {1099511627776ull, "1024 GB"}, {1099511627777ull, ""}};
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

}  // namespace
