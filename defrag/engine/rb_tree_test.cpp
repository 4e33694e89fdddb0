/*
 * Exercises the ordered set with integer items whose addresses the tree stores, so results are
 * often compared by pointer as well as by value. An allocator that counts live blocks shows that
 * everything is given back and can also simulate running out of memory. The shared invariant check
 * runs after changes, and the cursor tests cover starting, ending and removals in the middle of a
 * walk.
 */
#include "defrag/engine/rb_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "defrag/engine/rb_tree_check.h"

namespace {

// Counts what it hands out, and can refuse after a number of blocks.
struct counting_allocator : rb_allocator {
  int live = 0;
  // Negative means no limit; otherwise it counts down with each block, and at 0 every further
  // request is refused.
  int refuse_after = -1;
  counting_allocator() {
    // Lambdas without captures convert to the plain function pointers, so the state is reached by
    // casting the base pointer back.
    allocate = [](rb_allocator* a, size_t size) -> void* {
      auto* self = static_cast<counting_allocator*>(a);
      if (self->refuse_after == 0) return nullptr;
      if (self->refuse_after > 0) self->refuse_after--;
      self->live++;
      return std::malloc(size);
    };
    free = [](rb_allocator* a, void* block) {
      static_cast<counting_allocator*>(a)->live--;
      std::free(block);
    };
  }
};

int compare_ints(const void* a, const void* b, void*) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return x < y ? -1 : x > y;
}

// The cursor starts empty, before the first item, so this collects the whole tree in order.
std::vector<int> items_of(rb_tree* tree) {
  std::vector<int> out;
  rb_cursor cursor{tree, nullptr};
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) out.push_back(*static_cast<int*>(item));
  return out;
}

TEST(RbTree, InsertFindRemoveAndFree) {
  counting_allocator allocator;
  rb_tree* tree = rb_create(compare_ints, nullptr, &allocator);
  ASSERT_NE(tree, nullptr);
  std::vector<int> values(500);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  // By reference, because the tree keeps the address of each element; the vector must not be
  // resized while the tree lives.
  for (int& v : values) {
    void** slot = rb_insert(tree, &v);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, &v);
  }
  EXPECT_EQ(tree->count, 500u);
  EXPECT_EQ(rb_tree_problem(tree), "");
  // An equal item leaves the tree as it is and answers with the one already there.
  int twin = values[10];
  EXPECT_EQ(*rb_insert(tree, &twin), &values[10]);
  EXPECT_EQ(tree->count, 500u);
  int missing = 1000;
  EXPECT_EQ(rb_remove(tree, &missing), nullptr);
  EXPECT_EQ(rb_find(tree, &twin), &values[10]);
  // Every other element of the shuffled vector goes, so the removed values are scattered and 250
  // of 500 remain.
  for (size_t i = 0; i < values.size(); i += 2) {
    EXPECT_EQ(rb_remove(tree, &values[i]), &values[i]);
    ASSERT_EQ(rb_tree_problem(tree), "") << i;
  }
  EXPECT_EQ(tree->count, 250u);
  int freed = 0;
  // Static, so that the captureless lambda passed as item_fn can reach the counter.
  static int* counter;
  counter = &freed;
  rb_free_tree(tree, [](void*, void*) { (*counter)++; });
  EXPECT_EQ(freed, 250);
  EXPECT_EQ(allocator.live, 0);
}

TEST(RbTree, NoMemoryLeavesTheTreeAsItWas) {
  counting_allocator allocator;
  allocator.refuse_after = 0;
  EXPECT_EQ(rb_create(compare_ints, nullptr, &allocator), nullptr);
  allocator.refuse_after = 3;  // the header and two nodes
  rb_tree* tree = rb_create(compare_ints, nullptr, &allocator);
  int a = 1, b = 2, c = 3;
  EXPECT_NE(rb_insert(tree, &a), nullptr);
  EXPECT_NE(rb_insert(tree, &b), nullptr);
  // Refused before any link changes, so the walk below still gives 1 and 2.
  EXPECT_EQ(rb_insert(tree, &c), nullptr);
  EXPECT_EQ(items_of(tree), (std::vector<int>{1, 2}));
  EXPECT_EQ(rb_tree_problem(tree), "");
  rb_free_tree(tree, nullptr);
  EXPECT_EQ(allocator.live, 0);
}

TEST(RbTree, CursorFindLowerBoundAndNext) {
  counting_allocator allocator;
  rb_tree* tree = rb_create(compare_ints, nullptr, &allocator);
  std::vector<int> values = {10, 20, 30, 40};
  for (int& v : values) rb_insert(tree, &v);
  rb_cursor cursor;
  struct row {
    int key;
    int lower_bound;  // 0: none
  } rows[] = {{5, 10}, {10, 10}, {11, 20}, {40, 40}, {41, 0}};
  for (const row& r : rows) {
    void* found = rb_cursor_lower_bound(&cursor, tree, &r.key, compare_ints);
    EXPECT_EQ(found ? *static_cast<int*>(found) : 0, r.lower_bound) << r.key;
  }
  int key = 20;
  ASSERT_NE(rb_cursor_find(&cursor, tree, &key), nullptr);
  EXPECT_EQ(*static_cast<int*>(rb_cursor_next(&cursor)), 30);
  EXPECT_EQ(*static_cast<int*>(rb_cursor_next(&cursor)), 40);
  EXPECT_EQ(rb_cursor_next(&cursor), nullptr);
  EXPECT_EQ(*static_cast<int*>(rb_cursor_next(&cursor)), 10);  // an empty cursor starts again
  key = 25;
  EXPECT_EQ(rb_cursor_find(&cursor, tree, &key), nullptr);
  // A failed search also clears the old position, so the cursor no longer stands on a node.
  EXPECT_EQ(cursor.node, nullptr);
  rb_free_tree(tree, nullptr);
}

// A walker removes items behind and ahead of its cursor: the cursor's node keeps its item and
// the walk sees every item that is still there.
TEST(RbTree, RemovalsDuringAWalkKeepTheCursorsNode) {
  counting_allocator allocator;
  rb_tree* tree = rb_create(compare_ints, nullptr, &allocator);
  std::vector<int> values(200);
  std::iota(values.begin(), values.end(), 0);
  for (int& v : values) rb_insert(tree, &v);
  std::set<int> model(values.begin(), values.end());
  rb_cursor cursor{tree, nullptr};
  std::set<int> seen, removed;
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) {
    int v = *static_cast<int*>(item);
    EXPECT_FALSE(removed.count(v)) << v;
    seen.insert(v);
    rb_node* here = cursor.node;
    // At 0 only 3 is removed, at 1 both 0 and 4, at 2 both 1 and 5; the walk then continues at 6.
    for (int other : {v - 1, v + 3}) {
      if (other < 0 || other >= 200 || removed.count(other)) continue;
      removed.insert(other);
      model.erase(other);
      EXPECT_EQ(rb_remove(tree, &values[other]), &values[other]);
      ASSERT_EQ(cursor.node, here);
      ASSERT_EQ(here->item, item);
    }
  }
  // Only survivors must have been seen; items removed ahead of the cursor must not turn up, which
  // the loop checks through removed.
  for (int v : model) EXPECT_TRUE(seen.count(v)) << v;
  EXPECT_EQ(items_of(tree), std::vector<int>(model.begin(), model.end()));
  EXPECT_EQ(rb_tree_problem(tree), "");
  rb_free_tree(tree, nullptr);
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
