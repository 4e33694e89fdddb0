/*
 * These tests drive the heap through its states: before start-up, with a handler that gives up,
 * with the default handler and with the quarantine on. They also check the rings built on that
 * heap by comparing the item values in order after each change. The out-of-memory handler and the
 * quarantine are process-wide, so a test sets the handler it needs and the quarantine test
 * switches its ring off at the end.
 */
#include "defrag/native/nvx_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"

namespace {

// Far beyond what a heap can give, yet not so far that the size wraps.
constexpr size_t kImpossible = SIZE_MAX / 2;

int handler_calls = 0;
// Counts its calls and agrees on the first and second, then refuses on the third.
int handler_says_yes_twice(size_t) { return ++handler_calls <= 2; }

bool nothing_before_start_up() {
  handler_calls = 0;
  nvx_out_of_memory_handler = handler_says_yes_twice;
  // The missing heap is noticed before the retry flag is looked at, hence no handler call even
  // with NVX_ALLOC_RETRY.
  bool nothing = !nvx_malloc(16, 0) && !nvx_malloc(16, NVX_ALLOC_RETRY) && handler_calls == 0;
  nvx_free(nullptr);
  return nothing;
}

// In a fresh process of its own, where the layer has not started.
TEST(NvxHeapDeathTest, NothingIsAllocatedBeforeStartUp) {
  // The child process can hand back only its exit code, so the result of the checks travels in it.
  EXPECT_EXIT(std::exit(nothing_before_start_up() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(NvxHeap, RetryingAllocationAsksTheHandlerUntilItGivesUp) {
  ASSERT_EQ(nvx_init(), 0);
  handler_calls = 0;
  nvx_out_of_memory_handler = handler_says_yes_twice;
  EXPECT_EQ(nvx_malloc(kImpossible, NVX_ALLOC_RETRY), nullptr);
  EXPECT_EQ(handler_calls, 3);  // three attempts: the first, then one per "yes"
  handler_calls = 0;
  // The handler is still installed, but a request without the flag must not reach it.
  EXPECT_EQ(nvx_malloc(kImpossible, 0), nullptr);
  EXPECT_EQ(handler_calls, 0);
  void* block = nvx_malloc(100, NVX_ALLOC_RETRY);
  EXPECT_NE(block, nullptr);
  nvx_free(block);
}

TEST(NvxHeapDeathTest, DefaultHandlerEndsTheProcessWithCode3) {
  ASSERT_EQ(nvx_init(), 0);
  // Set explicitly because another test may have left its own handler in the global.
  nvx_out_of_memory_handler = default_out_of_memory_handler;
  EXPECT_EXIT(nvx_malloc(kImpossible, NVX_ALLOC_RETRY), testing::ExitedWithCode(3), "");
}

struct item {
  item* next;
  item* prev;
  int value;
};

// A ring has no null at its end, so the walk stops on meeting the first item again. Each step also
// checks that the next item links back.
std::vector<int> values(item* ring) {
  std::vector<int> out;
  if (!ring) return out;
  item* i = ring;
  do {
    out.push_back(i->value);
    EXPECT_EQ(i->next->prev, i);
    i = i->next;
  } while (i != ring);
  return out;
}

item* ring_of(std::initializer_list<int> list) {
  item* ring = nullptr;
  for (int v : list) nvx_ring_append(&ring)->value = v;
  return ring;
}

// Counts from 0 and needs a non-empty ring; a number past the last item wraps round to the first.
item* nth(item* ring, int n) {
  while (n--) ring = ring->next;
  return ring;
}

TEST(NvxRing, InsertAndRemoveKeepTheOrder) {
  ASSERT_EQ(nvx_init(), 0);
  struct row {
    const char* what;
    std::vector<int> start;
    enum { insert_front, insert_after, remove } action;
    int at;  // position of the predecessor or of the removed item
    std::vector<int> result;
  } rows[] = {
      {"insert into an empty ring", {}, row::insert_front, 0, {9}},
      {"insert without predecessor goes in front", {1, 2}, row::insert_front, 0, {9, 1, 2}},
      {"insert after the last appends", {1, 2}, row::insert_after, 1, {1, 2, 9}},
      {"insert after the first", {1, 2}, row::insert_after, 0, {1, 9, 2}},
      {"remove the only item", {1}, row::remove, 0, {}},
      {"remove the first item", {1, 2, 3}, row::remove, 0, {2, 3}},
      {"remove the last item", {1, 2, 3}, row::remove, 2, {1, 2}},
  };
  for (const row& r : rows) {
    item* ring = nullptr;
    for (int v : r.start) nvx_ring_append(&ring)->value = v;
    // For insert_front the position is ignored: a null predecessor is what asks for the front.
    if (r.action == row::remove)
      nvx_ring_remove(&ring, nth(ring, r.at));
    else
      nvx_ring_insert(&ring, r.action == row::insert_front ? nullptr : nth(ring, r.at))->value = 9;
    EXPECT_EQ(values(ring), r.result) << r.what;
    nvx_ring_destroy(&ring);
    EXPECT_EQ(ring, nullptr);
  }
}

TEST(NvxRing, RemovingFromAnEmptyRingOrANullItemDoesNothing) {
  ASSERT_EQ(nvx_init(), 0);
  item* ring = nullptr;
  // The cast gives the template a pointer type to deduce from, which a bare nullptr does not have.
  nvx_ring_remove(&ring, static_cast<item*>(nullptr));
  EXPECT_EQ(ring, nullptr);
  ring = ring_of({1, 2});
  nvx_ring_remove(&ring, static_cast<item*>(nullptr));
  EXPECT_EQ(values(ring), (std::vector<int>{1, 2}));
  nvx_ring_destroy(&ring);
}

}  // namespace

namespace {

// Freed blocks read as poison while held; the heap gets them back only after later frees.
TEST(NvxHeap, QuarantineHoldsFreedBlocksPoisoned) {
  ASSERT_EQ(nvx_init(), 0);
  nvx_quarantine_freed_blocks(2);
  auto* block = static_cast<unsigned char*>(nvx_malloc(64, 0));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x11, 64);
  nvx_free(block);
  for (int i = 0; i < 64; i++) ASSERT_EQ(block[i], kNvxFreedByte) << i;  // still ours: held back
  std::vector<void*> later;
  // The same size as the held block, so that a heap which had it back would be likely to reuse it.
  for (int i = 0; i < 8; i++) later.push_back(nvx_malloc(64, 0));
  for (void* b : later) EXPECT_NE(b, block);  // a held block is never handed out again
  // With two slots, the second of these frees pushes the first block out to the heap.
  for (void* b : later) nvx_free(b);
  nvx_quarantine_freed_blocks(0);
}

}  // namespace
