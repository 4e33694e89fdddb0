#include "toolkit/items/progress_item.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressFraction, RangeIsOrderedAndValueClamped) {
  struct Case {
    uint32_t min, max, value;
    double fraction;
    uint32_t stored_min, stored_max, stored_value;
  };
  const Case cases[] = {
      {0, 0, 7, 0.0, 0, 0, 7},                // empty range: no bar, nothing stored
      {0, 200, 50, 0.25, 0, 200, 50},
      {100, 0, 50, 0.5, 0, 100, 50},          // swapped and stored back
      {0, 100, 150, 1.0, 0, 100, 100},        // above max: stored as max
      {10, 20, 5, 0.0, 10, 20, 10},           // below min: stored as min
      {0, 0xFFFFFFFFu, 0x80000000u, 0x80000000 / double(0xFFFFFFFFu), 0, 0xFFFFFFFFu,
       0x80000000u},                           // compared unsigned: -1 is the largest
  };
  for (const Case& c : cases) {
    uint32_t min = c.min, max = c.max, value = c.value;
    EXPECT_DOUBLE_EQ(ProgressFraction(min, max, value), c.fraction);
    EXPECT_EQ(min, c.stored_min);
    EXPECT_EQ(max, c.stored_max);
    EXPECT_EQ(value, c.stored_value);
  }
}

}  // namespace
