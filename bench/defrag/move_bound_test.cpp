#include "bench/defrag/move_bound.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
