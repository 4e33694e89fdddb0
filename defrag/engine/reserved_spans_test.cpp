#include "defrag/engine/reserved_spans.h"

#include <gtest/gtest.h>

namespace {

// Spans that overlap, that begin before the range and reach into it, and one given back.
TEST(ReservedSpans, FirstClearPlaceKeepsOutOfEverySpan) {
  nvx_filelist_entry a{}, b{}, c{}, d{};
  reserved_spans spans;
  spans.add(&a, 10, 20);
  spans.add(&b, 15, 30);  // overlaps a
  spans.add(&c, 40, 100);
  spans.add(&d, 200, 210);
  spans.remove(&d);
  struct row {
    uint64_t from, to, length;
    std::optional<uint64_t> at;
  } rows[] = {
      {0, 50, 10, 0},            // before every span
      {5, 50, 10, 30},           // behind the two overlapping spans
      {12, 50, 5, 30},           // from inside a span
      {50, 120, 5, 100},         // a long span that began before the range
      {30, 40, 10, 30},          // exactly the gap
      {30, 40, 11, std::nullopt},
      {195, 215, 20, 195},       // a span given back holds nothing
  };
  for (const row& r : rows)
    EXPECT_EQ(spans.first_clear(r.from, r.to, r.length), r.at) << r.from << " " << r.to << " " << r.length;
}

}  // namespace
