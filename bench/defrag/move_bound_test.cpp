/*
 * Checks both move bounds against small layouts worked out by hand, where a vector's index is the
 * LCN and 0 marks a free cluster.
 */
#include "bench/defrag/move_bound.h"

#include <gtest/gtest.h>

namespace {

// In the full 3-cycle, places 0, 1 and 2 send their clusters to 1, 2 and 0; the walk returns to
// its start, giving 3 moves and 1 cycle. A vanished cluster counts as no move.
TEST(MoveBound, HandWorkedPermutations) {
  struct row {
    const char* name;
    std::vector<uint64_t> before, after;
    uint64_t moved, cycles;
  } rows[] = {
      {"nothing moves", {1, 2, 0}, {1, 2, 0}, 0, 0},
      {"a full 3-cycle", {1, 2, 3}, {3, 1, 2}, 3, 1},
      {"a chain into free space", {1, 2, 0}, {0, 1, 2}, 2, 0},
      {"a swap and a chain", {1, 2, 3, 0}, {2, 1, 0, 3}, 3, 1},
      {"two cycles and a fixed cluster", {1, 2, 3, 4, 5}, {2, 1, 3, 5, 4}, 4, 2},
      {"a cycle through a freed place is a chain", {1, 2, 0, 4}, {2, 0, 1, 4}, 2, 0},
      {"a file deleted meanwhile", {1, 2, 3}, {0, 3, 0}, 1, 0},
  };
  for (const row& r : rows) {
    move_bound b = lower_bound_of_moves(r.before, r.after);
    EXPECT_EQ(b.moved, r.moved) << r.name;
    EXPECT_EQ(b.cycles, r.cycles) << r.name;
  }
}

// Tags of stream s, cluster v.
uint64_t t(uint64_t s, uint64_t v) { return (s << 32) | v; }

// With two pieces swapped, clusters 0 to 3 lie at LCNs 0, 2, 1 and 3, on diagonals 0, 1, -1 and 0.
// The largest holds 2 of the 4, so the bound is 2.
TEST(MoveBound, WholeStreamsKeepTheirLargestDiagonal) {
  struct row {
    const char* name;
    std::vector<uint64_t> before, after;
    uint64_t bound;
  } rows[] = {
      {"one piece out of line", {t(1, 0), t(1, 1), 0, t(1, 2)}, {t(1, 0), t(1, 1), t(1, 2), 0}, 1},
      {"two pieces swapped",
       {t(1, 0), t(1, 2), t(1, 1), t(1, 3), 0},
       {t(1, 0), t(1, 1), t(1, 2), t(1, 3), 0},
       2},
      {"a stream left in pieces does not count", {t(1, 0), 0, t(1, 1)}, {t(1, 0), 0, t(1, 1)}, 0},
      {"a stream already whole does not count", {t(1, 0), t(1, 1), 0}, {0, t(1, 0), t(1, 1)}, 0},
      // Positions count the clusters a stream has, so a sparse stream's holes do not break its diagonal.
      {"a sparse stream", {t(1, 0), 0, t(1, 16), t(2, 0), t(1, 17)}, {t(1, 0), t(1, 16), t(1, 17), t(2, 0), 0}, 2},
  };
  for (const row& r : rows) EXPECT_EQ(whole_stream_bound(r.before, r.after), r.bound) << r.name;
}

}  // namespace
