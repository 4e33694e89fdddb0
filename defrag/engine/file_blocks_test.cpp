/*
 * Takes the extent tree through insert, duplicate, removal and rebuild with hand-built file
 * entries. Each test_file owns its extents and the tree merely points to them, so the tree is
 * destroyed before the files go out of scope. One number folded from an in-order walk checks both
 * content and order.
 */
#include "defrag/engine/file_blocks.h"

#include <gtest/gtest.h>

#include "defrag/engine/rb_tree.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// A file entry with extents at the given LCNs, one cluster each.
struct test_file {
  nvx_filelist_entry entry{};
  explicit test_file(std::initializer_list<uint64_t> lcns) {
    EXPECT_EQ(nvx_init(), 0);
    uint64_t vcn = 0;
    // VCNs count up from 0 in list order, so {30, 10, 20} puts VCN 0 at LCN 30 and VCN 1 at LCN
    // 10.
    for (uint64_t lcn : lcns) append_extent(&entry.disposition, vcn++, lcn, 1);
  }
  ~test_file() { clear_disposition(&entry.disposition); }
  // Counts from 0 in VCN order; the map is a ring, so too large an n wraps round.
  nvx_extent* extent(int n) {
    nvx_extent* e = entry.disposition.blockmap;
    while (n--) e = e->next;
    return e;
  }
};

// LCNs 10, 20, 30 fold to 10, then 10020, then 10020030; each LCN must stay below 1000 to keep its
// own three digits.
uint64_t lcns_in_tree(job_context* job) {
  uint64_t sum = 0;
  // With no current node, the first rb_cursor_next answers the lowest item.
  rb_cursor cursor{job->file_blocks_tree, nullptr};
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor))
    sum = sum * 1000 + static_cast<file_block*>(item)->block->lcn;
  return sum;
}

TEST(FileBlocks, AddRemoveAndDuplicates) {
  TraceCapture trace;
  job_context job{};
  EXPECT_EQ(add_block_to_file_blocks_tree(&job, nullptr, nullptr), -1);
  EXPECT_EQ(create_file_blocks_tree(&job), 0);
  ASSERT_NE(job.file_blocks_tree, nullptr);
  test_file a({30, 10, 20});
  for (int i = 0; i < 3; i++) EXPECT_EQ(add_block_to_file_blocks_tree(&job, &a.entry, a.extent(i)), 0);
  EXPECT_EQ(add_block_to_file_blocks_tree(&job, nullptr, a.extent(0)), -1);
  // The same extent again: the call still answers 0, and the count below stays at 3.
  EXPECT_EQ(add_block_to_file_blocks_tree(&job, &a.entry, a.extent(1)), 0);
  EXPECT_TRUE(trace.contains("ERROR: add_block_to_file_blocks_tree: a duplicate found"));
  EXPECT_EQ(job.file_blocks_tree->count, 3u);
  EXPECT_EQ(lcns_in_tree(&job), 10020030u);

  // A cross-linked volume: another file's extent at LCN 20 is kept beside the first, and
  // removing it leaves the first file's in place.
  test_file b({20});
  EXPECT_EQ(add_block_to_file_blocks_tree(&job, &b.entry, b.extent(0)), 0);
  EXPECT_EQ(job.file_blocks_tree->count, 4u);
  EXPECT_EQ(remove_block_from_file_blocks_tree(&job, b.extent(0)), 0);
  EXPECT_EQ(lcns_in_tree(&job), 10020030u);
  // The extent is already gone; that shows in the trace and not in the return value.
  EXPECT_EQ(remove_block_from_file_blocks_tree(&job, b.extent(0)), 0);
  EXPECT_TRUE(trace.contains("ERROR: remove_block_from_file_blocks_tree: failed for "));
  EXPECT_TRUE(trace.contains("VCN = 0, LCN = 20, LEN = 1"));
  EXPECT_EQ(remove_block_from_file_blocks_tree(&job, nullptr), -1);

  // Made again from scratch when it exists.
  EXPECT_EQ(create_file_blocks_tree(&job), 0);
  EXPECT_EQ(job.file_blocks_tree->count, 0u);
  destroy_file_blocks_tree(&job);
  EXPECT_EQ(job.file_blocks_tree, nullptr);
  EXPECT_EQ(remove_block_from_file_blocks_tree(&job, a.extent(0)), -1);
  EXPECT_TRUE(trace.contains("INFO:  destroy_file_blocks_tree: destroy_file_blocks_tree called"));
}

}  // namespace
