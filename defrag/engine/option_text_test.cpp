/*
 * Table-driven checks of the option conversions, with rows chosen around the points where clamping
 * or truncation sets in. A failing row prints its input.
 */
#include "defrag/engine/option_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// 4294967295 would become -1 if it wrapped to 32 bits; it must saturate instead.
TEST(OptionText, DecimalIntegers) {
  struct row {
    const char* text;
    int32_t value;
  } rows[] = {
      {"100", 100},         {"  +42", 42},         {"-1", -1},           {"x9", 0},
      {"", 0},              {"12abc", 12},         {"2147483647", 2147483647},
      {"4294967295", 2147483647},                  {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
      {"99999999999999999999999999999999", 2147483647},
  };
  for (const row& r : rows) EXPECT_EQ(decimal_to_int32(r.text), r.value) << r.text;
  EXPECT_EQ(decimal_to_int32(nullptr), 0);
}

// The long fraction shows the nine-digit cut: reading further digits of 5.12345678901234567890
// would add about 1.2e-11, more than the 1e-12 tolerance allows.
TEST(OptionText, NumbersWithFractions) {
  struct row {
    const char* text;
    double value;
  } rows[] = {
      {"5.1", 5.1},   {"5.05", 5.05},     {"5.10", 5.1},   {"10", 10},         {"7.05", 7.05},
      {"x", 0},       {".5", 0.5},        {"3.x", 3},      {"99999999", 99999999},
      {"5.12345678901234567890", 5.123456789},
      {"1.000000000000000000000000000000000000000000000000000000000000000000000000000000000001", 1},
  };
  for (const row& r : rows) EXPECT_NEAR(decimal_with_fraction(r.text), r.value, 1e-12) << r.text;
}

// Rows sit on both sides of each bound: 9 rises to 10, and 214749 falls to 214748.
TEST(OptionText, RefreshIntervalsNeitherSpinNorHang) {
  struct row {
    int32_t in;
    uint32_t used;
  } rows[] = {
      {100, 100}, {0, 10}, {-1, 10}, {9, 10}, {10, 10}, {214748, 214748}, {214749, 214748},
      {std::numeric_limits<int32_t>::max(), 214748}, {std::numeric_limits<int32_t>::min(), 10},
  };
  for (const row& r : rows) EXPECT_EQ(usable_refresh_interval(r.in), r.used) << r.in;
}

// 99.999 gives 9999 because the result is truncated, not rounded. Infinity ends at the upper
// bound, while NaN gives 0.
TEST(OptionText, HundredthsStayInRange) {
  struct row {
    double value;
    uint32_t out;
  } rows[] = {
      {5.1, 510}, {7.05, 705}, {99.999, 9999}, {0.004, 0}, {0, 0}, {100, 10000}, {-3, 0}, {99999999, std::numeric_limits<uint32_t>::max()},
      {1e300, std::numeric_limits<uint32_t>::max()}, {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<uint32_t>::max()},
  };
  for (const row& r : rows) EXPECT_EQ(hundredths(r.value), r.out) << r.value;
}

}  // namespace
