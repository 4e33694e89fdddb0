/*
 * Checks the position rules with tables of cases: the parser alone, one coordinate at a time, and
 * then both together through the size of a rectangle.
 */
#include "toolkit/items/position.h"

#include <gtest/gtest.h>

namespace {

TEST(PosSpec, EntriesAndCount) {
  struct Case {
    const char* text;
    int count;
    // Only the first and last coordinates are compared; the last is the second or the fourth,
    // depending on the count.
    PosCoordinate first, last;
  };
  const Case cases[] = {
      {"5,8", 2, {false, false, 5}, {false, false, 8}},
      {"-105,8", 2, {false, true, 105}, {false, false, 8}},
      {"0,0,-0,-0", 4, {false, false, 0}, {false, true, 0}},
      {"|-20,|-10,|20,|10", 4, {true, true, 20}, {true, false, 10}},
      {"1,2,3", 0, {}, {}},
      {"7", 0, {}, {}},
      {"", 0, {}, {}},
      {"a,b", 2, {false, false, 0}, {false, false, 0}},
      {"1,2,3,4,5", 4, {false, false, 1}, {false, false, 4}},
  };
  for (const Case& c : cases) {
    const PosSpec spec = ParsePosSpec(c.text);
    // A wrong count ends the test here, because the count picks the coordinate compared as the
    // last one. Count 0 is skipped next, as it would give index -1.
    ASSERT_EQ(spec.count, c.count) << c.text;
    if (spec.count == 0) continue;
    const PosCoordinate& first = spec.coords[0];
    const PosCoordinate& last = spec.coords[spec.count - 1];
    EXPECT_EQ(first.from_centre, c.first.from_centre) << c.text;
    EXPECT_EQ(first.from_far_edge, c.first.from_far_edge) << c.text;
    EXPECT_EQ(first.value, c.first.value) << c.text;
    EXPECT_EQ(last.from_centre, c.last.from_centre) << c.text;
    EXPECT_EQ(last.from_far_edge, c.last.from_far_edge) << c.text;
    EXPECT_EQ(last.value, c.last.value) << c.text;
  }
}

TEST(PosSpec, CoordinateRule) {
  struct Case {
    PosCoordinate coordinate;
    int origin, extent, expected;
  };
  // With origin 10 and extent 100 the far edge is 110 and the centre 60, so 5 back from them gives
  // 105 and 55.
  const Case cases[] = {
      {{false, false, 5}, 10, 100, 15},  {{false, true, 5}, 10, 100, 105},
      {{false, true, 0}, 10, 100, 110},  {{true, false, 5}, 10, 100, 65},
      {{true, true, 5}, 10, 100, 55},    {{true, false, 0}, 0, 101, 50},  // halves round to zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveCoordinate(c.coordinate, c.origin, c.extent), c.expected);
  }
}

TEST(PosSpec, FourCoordinatesGiveTheSize) {
  struct Case {
    const char* text;
    int width, height;
    SIZE size;
  };
  // In 200 x 100 the first case runs from (80,40) to (120,60), which is 40 x 20. The last runs
  // from (10,70) to (190,95), which is 180 x 25.
  const Case cases[] = {{"|-20,|-10,|20,|10", 200, 100, {40, 20}},
                        {"5,8,105,8", 300, 50, {100, 0}},
                        {"0,0,-0,-0", 640, 480, {640, 480}},
                        {"10,-30,-10,-5", 200, 100, {180, 25}}};
  for (const Case& c : cases) {
    const SIZE size = MeasureFourCoordinates(ParsePosSpec(c.text), c.width, c.height);
    EXPECT_EQ(size.cx, c.size.cx) << c.text;
    EXPECT_EQ(size.cy, c.size.cy) << c.text;
  }
}

}  // namespace
