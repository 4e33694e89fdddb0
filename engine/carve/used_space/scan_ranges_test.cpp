/*
 * Checks list operations on small hand-made lists whose byte positions can be followed by hand.
 * RangeList builds a list from tuples and reads it back as tuples, so a test can compare the whole
 * list after a call, including borders, kinds and the presence of a tally. Tagged ranges share one
 * global header_tally, which means the tuples tell whether a range has a tally but not which one.
 */
#include "engine/carve/used_space/scan_ranges.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/formats/file_recovery.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"

namespace {

format_descriptor header_format{"hdr", "", 0, 0, 1, 1, nullptr};
// Shared by the tests and changed by log_scan_ranges, so a test that reads its counter has to
// reset it first.
format_tally header_tally{0, 0, &header_format};

// start, end, tagged, is_data
using Range = std::tuple<u64, u64, bool, u32>;

// Owns its ranges and frees them even when an expectation fails. The nodes link back to the
// address of head, so an object must stay where it was built.
struct RangeList {
  scan_range head;
  RangeList(std::vector<Range> ranges = {}) {
    init_scan_range_head(&head);
    for (auto [s, e, tagged, data] : ranges) append_scan_range(&head, s, e, tagged ? &header_tally : nullptr, data);
  }
  ~RangeList() { free_scan_ranges(&head); }
  std::vector<Range> ranges() const {
    std::vector<Range> out;
    // The pointer is reduced to a flag, which keeps the expected tuples short and printable.
    for (scan_range* r = head.next; r != &head; r = r->next) out.emplace_back(r->start, r->end, r->tally != nullptr, r->is_data);
    return out;
  }
  scan_range* at(int index) {
    scan_range* r = head.next;
    while (index-- > 0) r = r->next;
    return r;
  }
};

}  // namespace

// The cases cover a partition inside the disk, one cut by disk_size, one cut by the smaller
// real_size, an empty one at offset 0, and one that starts past the end. The last two must leave
// the list empty.
TEST(InitScanRanges, ClipsToTheDiskAndSkipsEmptyPartitions) {
  struct Case {
    u64 offset, size, disk_size, real_size;
    std::vector<Range> expected;
  } cases[] = {
      {512, 1024, 4096, 4096, {{512, 1535, false, 1}}},
      {512, 10000, 4096, 4096, {{512, 4095, false, 1}}},
      {512, 10000, 8192, 2048, {{512, 2047, false, 1}}},
      {0, 0, 4096, 4096, {}},
      {8192, 512, 4096, 4096, {}},
  };
  for (const Case& c : cases) {
    disk_record disk{};
    disk.disk_size = c.disk_size;
    disk.real_size = c.real_size;
    partition_record partition{};
    partition.part_offset = c.offset;
    partition.part_size = c.size;
    RangeList list;
    init_scan_ranges(&partition, &disk, &list.head);
    EXPECT_EQ(list.ranges(), c.expected) << c.offset << "+" << c.size;
  }
}

// A header at the start only tags the existing node, while one at 1024 makes a second node and
// leaves the first one tagged. An offset outside returns the same range, and null stays null.
TEST(SplitScanRangeAtHeader, TagsTheRangeAtItsStartAndSplitsInside) {
  RangeList list({{0, 4095, false, 1}});
  EXPECT_EQ(split_scan_range_at_header(list.at(0), 0, &header_tally), list.at(0));
  EXPECT_EQ(list.ranges(), (std::vector<Range>{{0, 4095, true, 1}}));
  scan_range* split = split_scan_range_at_header(list.at(0), 1024, &header_tally);
  EXPECT_EQ(split, list.at(1));
  EXPECT_EQ(list.ranges(), (std::vector<Range>{{0, 1023, true, 1}, {1024, 4095, true, 1}}));
  EXPECT_EQ(split_scan_range_at_header(list.at(0), 5000, &header_tally), list.at(0));
  EXPECT_EQ(split_scan_range_at_header(nullptr, 5000, &header_tally), nullptr);
}

// Offset 512 has the kind the range already has, so no border appears. The change at 1024 does
// split, and the new part has no tally because no header starts there.
TEST(FileAddData, SplitsOnlyWhereTheKindChanges) {
  RangeList list({{0, 4095, true, 1}});
  EXPECT_EQ(file_add_data(list.at(0), 512, 1), list.at(0));
  scan_range* skipped = file_add_data(list.at(0), 1024, 0);
  EXPECT_EQ(list.ranges(), (std::vector<Range>{{0, 1023, true, 1}, {1024, 4095, false, 0}}));
  // At the start of a range the kind is changed in place, without a new node.
  EXPECT_EQ(file_add_data(skipped, 1024, 1), skipped);
  EXPECT_EQ(skipped->is_data, 1u);
  EXPECT_EQ(file_add_data(skipped, 9000, 0), skipped);  // outside: logged, nothing changes
  EXPECT_EQ(list.ranges().size(), 2u);
}

// Blocks are 512 bytes in each case. In the third one the file takes 0-511, drops the skipped
// 512-1023 without counting it and takes 1024-1535, so the scan goes on at 1536.
TEST(ConsumeFileBlocks, RemovesWholeBlocksAndContinuesAfterTheFile) {
  struct Case {
    std::vector<Range> before;
    u64 file_size;
    std::vector<Range> after;
    u64 next_start;  // ~0: the list end
  } cases[] = {
      // A 1-byte file consumes one whole block.
      {{{0, 8191, true, 1}}, 1, {{512, 8191, false, 1}}, 512},
      {{{0, 1023, true, 1}, {1024, 8191, false, 1}}, 1500, {{1536, 8191, false, 1}}, 1536},
      // Skipped blocks go with the file without counting.
      {{{0, 511, true, 1}, {512, 1023, false, 0}, {1024, 8191, false, 1}}, 1024, {{1536, 8191, false, 1}}, 1536},
      {{{0, 1023, true, 1}}, 1024, {}, ~u64{0}},
      // A file that ends where a range ends leaves the next range as it is.
      {{{0, 1023, true, 1}, {1024, 2047, true, 1}}, 1024, {{1024, 2047, true, 1}}, 1024},
  };
  for (const Case& c : cases) {
    RangeList list(c.before);
    scan_range* next = consume_file_blocks(512, 512, &list.head, list.at(0), c.file_size);
    EXPECT_EQ(list.ranges(), c.after) << c.file_size;
    // The head stands for the end of the list and has no meaningful start, so it is compared as
    // ~0.
    EXPECT_EQ(next == &list.head ? ~u64{0} : next->start, c.next_start);
  }
}

// The error at 1100 lies in the block that starts at 1024. The second list already has an untagged
// range right behind the header range, so that one grows back to 1024 and no third range appears.
TEST(SplitAtErrorBlock, RestartsAtTheErrorBlockOnlyInsideTheHeaderRange) {
  {
    RangeList list({{0, 8191, true, 1}});
    scan_range* restart = split_at_error_block(list.at(0), &list.head, 1100, 512);
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(list.ranges(), (std::vector<Range>{{0, 1023, true, 1}, {1024, 8191, false, 1}}));
    EXPECT_EQ(restart->start, 1024u);
  }
  {
    RangeList list({{0, 2047, true, 1}, {2048, 8191, false, 1}});
    scan_range* restart = split_at_error_block(list.at(0), &list.head, 1100, 512);
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(list.ranges(), (std::vector<Range>{{0, 1023, true, 1}, {1024, 8191, false, 1}}));
  }
  {
    RangeList list({{0, 8191, true, 1}});
    // Offset 100 rounds down to 0, and a restart there would only repeat the same header.
    EXPECT_EQ(split_at_error_block(list.at(0), &list.head, 100, 512), nullptr);  // first block
  }
  {
    RangeList list({{0, 1023, true, 1}, {4096, 8191, false, 1}});
    // Block 4608 of the file falls in the second range, after 1024 counted bytes, and that range
    // has no tally.
    EXPECT_EQ(split_at_error_block(list.at(0), &list.head, 5000, 512), nullptr);  // not the header range
  }
}

// The cases cut a hole in one range, remove one exactly, trim two neighbours at once, hit only the
// gap, and pass a reversed interval. A range that loses its first bytes also loses its tally.
TEST(RemoveScanInterval, CutsSplitsAndMovesTheCurrentPosition) {
  struct Case {
    u64 start, end;
    std::vector<Range> after;
  } cases[] = {
      {1000, 1999, {{0, 999, true, 1}, {2000, 4095, false, 1}, {8192, 9999, true, 1}}},
      {0, 4095, {{8192, 9999, true, 1}}},
      {4000, 8999, {{0, 3999, true, 1}, {9000, 9999, false, 1}}},
      {5000, 6000, {{0, 4095, true, 1}, {8192, 9999, true, 1}}},
      {2000, 1000, {{0, 4095, true, 1}, {8192, 9999, true, 1}}},
  };
  for (const Case& c : cases) {
    RangeList list({{0, 4095, true, 1}, {8192, 9999, true, 1}});
    remove_scan_interval(&list.head, c.start, c.end, nullptr, nullptr);
    EXPECT_EQ(list.ranges(), c.after) << c.start << "-" << c.end;
  }
  RangeList list({{0, 4095, false, 1}, {8192, 9999, false, 1}});
  scan_range* current = list.at(0);
  u64 offset = 2048;
  // The offset 2048 lies in the removed bytes and first moves to 5001. That is in the gap before
  // 8192, so both offset and current go on to the second range.
  remove_scan_interval(&list.head, 1024, 5000, &current, &offset);
  EXPECT_EQ(current, list.at(1));
  EXPECT_EQ(offset, 8192u);
}

// The grid is 512, 4608, 8704 and so on. Start 1000 moves to 4608 and loses its tally, 5000 would
// move to 8704 past its end 8000 and is dropped, and 8704 already fits and keeps its tally.
TEST(AlignScanRanges, MovesStartsOntoTheGridAndDropsRangesLeftEmpty) {
  RangeList list({{1000, 4999, true, 1}, {5000, 8000, true, 1}, {8704, 20000, true, 1}});
  align_scan_ranges(&list.head, 512, 4096);
  EXPECT_EQ(list.ranges(), (std::vector<Range>{{4608, 4999, false, 1}, {8704, 20000, true, 1}}));
}

TEST(RangeContaining, FallsBackToTheFirstRange) {
  RangeList list({{0, 99, false, 1}, {200, 299, false, 1}});
  EXPECT_EQ(range_containing(&list.head, 250), list.at(1));
  EXPECT_EQ(range_containing(&list.head, 150), list.at(0));
}

// From range 11 the sixth range back is number 5, and from there the fifth is number 0. The third
// call starts at the first range, meets the head at once and finds nothing.
TEST(StepBackToHeader, FindsAnEarlierHeaderWithinTenRanges) {
  std::vector<Range> ranges;
  for (u64 i = 0; i < 12; ++i) ranges.emplace_back(i * 1000, i * 1000 + 499, i == 0 || i == 5, 1);
  RangeList list(ranges);
  scan_range* current = list.at(11);
  u64 offset = 11000;
  EXPECT_EQ(step_back_to_header(&list.head, &current, &offset), 0);
  EXPECT_EQ(offset, 5000u);
  EXPECT_EQ(step_back_to_header(&list.head, &current, &offset), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(step_back_to_header(&list.head, &current, &offset), -1);

  // The middle range is exactly 1073741824 bytes long, so the limit is reached before the tagged
  // first range is looked at.
  RangeList far({{0, 511, true, 1}, {1, 1073741824, false, 1}, {1073741825, 1073742000, false, 1}});
  current = far.at(2);
  offset = 1073741825;
  EXPECT_EQ(step_back_to_header(&far.head, &current, &offset), -1);  // 1 GiB passed first
}

// Going back 10000 ranges from index 10003 reaches index 3, so three of the 10005 are freed and
// the list begins at 30.
TEST(ForgetOldRanges, KeepsTheCurrentRangeAndTenThousandBefore) {
  std::vector<Range> ranges;
  for (u64 i = 0; i < 10005; ++i) ranges.emplace_back(i * 10, i * 10 + 4, false, 1);
  RangeList list(ranges);
  forget_old_ranges(list.at(10003), &list.head);
  EXPECT_EQ(list.ranges().size(), 10002u);
  EXPECT_EQ(list.at(0)->start, 30u);
}

// Both tagged ranges point to the same tally, so one call raises its counter by two.
TEST(LogScanRanges, CountsHeadersNotRecovered) {
  header_tally.not_recovered = 0;
  RangeList list({{0, 511, true, 1}, {512, 1023, false, 1}, {2048, 4095, true, 1}});
  log_scan_ranges(512, &list.head, list.at(0), 1);
  EXPECT_EQ(header_tally.not_recovered, 2u);
}
