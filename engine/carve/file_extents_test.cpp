// Extent lists: cutting to a file's size, and the finishing variant that keeps a file's blocks
// in its extent list instead of the scan ranges.
#include "engine/carve/file_extents.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/carve/carving_test_support.h"
#include "engine/carve/file_finishing.h"
#include "engine/formats/file_recovery.h"
#include "engine/carve/output_files.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "testing/support/log_capture.h"

namespace {

// start, end, flag
using Extent = std::tuple<u64, u64, u32>;
constexpr u32 D = EXTENT_DATA, S = 0;

// Appends at the tail, so the list keeps the order given. A zeroed head is first linked to itself,
// because the append writes through head->prev. Entries come from engine_new and must be released
// by the list's owner.
void add_extents(file_extent* head, const std::vector<Extent>& extents) {
  if (head->next == nullptr) head->next = head->prev = head;
  for (auto [start, end, flag] : extents) {
    auto* e = engine_new<file_extent>();
    *e = {head, head->prev, start, end, flag};
    head->prev->next = e;
    head->prev = e;
  }
}

std::vector<Extent> extents_of(const file_extent* head) {
  std::vector<Extent> out;
  for (const file_extent* e = head->next; e != head; e = e->next) out.emplace_back(e->start, e->end, e->flag);
  return out;
}

// Each case gives the list before and after the cut. With skipped blocks, 512 bytes of data count
// first and the 512 skipped ones add nothing, so 1000 - 512 = 488 bytes come from the extent at
// 1024, which then ends at 1024 + 488 - 1 = 1511.
TEST(TruncateBlockList, CutsTheDataToTheSizeAndKeepsSkippedBlocksBeforeIt) {
  struct Case {
    const char* what;
    std::vector<Extent> extents;
    u64 size;
    std::vector<Extent> left;
  } cases[] = {
      {"the end falls inside the second extent", {{0, 1023, D}, {4096, 5119, D}}, 1500, {{0, 1023, D}, {4096, 4571, D}}},
      {"the end falls on an extent's end", {{0, 1023, D}, {4096, 5119, D}}, 1024, {{0, 1023, D}}},
      {"skipped blocks before the end stay and count nothing",
       {{0, 511, D}, {512, 1023, S}, {1024, 2047, D}},
       1000,
       {{0, 511, D}, {512, 1023, S}, {1024, 1511, D}}},
      {"skipped blocks after the end go", {{0, 1023, D}, {1024, 1535, S}}, 1024, {{0, 1023, D}}},
      {"a size past the data keeps everything", {{0, 1023, D}, {1024, 1535, S}}, 5000, {{0, 1023, D}, {1024, 1535, S}}},
      {"size 0 empties the list", {{0, 1023, D}, {1024, 1535, S}}, 0, {}},
      {"a one-byte file keeps one byte", {{4096, 8191, D}}, 1, {{4096, 4096, D}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file_recovery file{};
    reset_file_recovery(&file);
    add_extents(&file.location, c.extents);
    truncate_block_list(&file.location, c.size);
    EXPECT_EQ(extents_of(&file.location), c.left);
    free_file_extents(&file);
  }
  file_recovery zeroed{};  // a record never reset has no list yet
  truncate_block_list(&zeroed.location, 10);
  EXPECT_EQ(zeroed.location.next, nullptr);
}

format_descriptor extent_format{"dat", "", 0, 0, 1, 1, nullptr};
format_tally extent_tally{0, 0, &extent_format};

using Range = std::tuple<u64, u64, bool>;  // start, end, carries the tally

// Runs the extent variant on a 64 KiB disk of zeros. Blocks are 1024 bytes and sectors 512, so
// widening to blocks and logging in sectors give different numbers.
struct ExtentFinish : ::testing::Test {
  carvetest::RunFixture fx{std::vector<std::uint8_t>(64 * 1024, 0), 512};
  file_recovery file{};
  scan_range* current = nullptr;
  u64 offset = 0;
  void SetUp() override {
    fx.run.block_size = 1024;
    reset_file_recovery(&file);
    file.tally = &extent_tally;
    file.extension = "dat";
    current = fx.list.next;
  }
  // The start has to be set before the name is made, since the name is built from it. The same
  // location entry is also the head of the extent list, so extents are added to it separately.
  void write_output(u64 start, u64 size) {
    file.location.start = start;
    name_output_file(&file, &fx.run);
    file.output_file = create_output_file(&file);
    ASSERT_NE(file.output_file, nullptr);
    const std::vector<u8> bytes(size, 0x5A);
    std::fwrite(bytes.data(), 1, bytes.size(), file.output_file);
    file.file_size = size;
  }
  int finish() { return finish_file_with_extents(&current, &offset, &file, &fx.run, &fx.list); }
  // Lists the scan ranges in order, reducing the tally pointer to whether one is set.
  std::vector<Range> ranges() const {
    std::vector<Range> out;
    for (const scan_range* r = fx.list.next; r != &fx.list; r = r->next) out.emplace_back(r->start, r->end, r->tally != nullptr);
    return out;
  }
};

// The 1500 bytes are 1024 from the first extent and 476 from the one at 4096, which is cut to end
// at 4571. Widened to blocks, the skipped extent reaches 2047 and the cut one 5119, so 2048-4095
// and 5120 onwards remain. The extent at 8192 is dropped from the list before the ranges are
// touched.
TEST_F(ExtentFinish, AKeptFileLeavesTheScanRangesInWholeBlocks) {
  kvtest::LogCapture log(LOG_DEFAULT_MASK);
  write_output(0, 1500);
  add_extents(&file.location, {{0, 1023, D}, {1024, 1535, S}, {4096, 5119, D}, {8192, 9215, D}});
  // Copied now, because finishing a kept file resets the record.
  const std::string name = file.file_name;
  offset = 100;
  EXPECT_EQ(finish(), 1);
  // The last data extent is cut to 476 bytes and widened back to its block; the extent after
  // the file's end stays to be carved.
  EXPECT_EQ(ranges(), (std::vector<Range>{{2048, 4095, false}, {5120, 65535, false}}));
  // Offset 100 lay in a block that left the ranges, so the scan goes on at the start of the first
  // remaining one.
  EXPECT_EQ(offset, 2048u);
  EXPECT_EQ(current, fx.list.next);
  EXPECT_EQ(fx.run.files_saved, 1u);
  EXPECT_EQ(fx.output_files().size(), 1u);
  // The log shows the list after the cut but before widening: 4096-4571 lies wholly in sector 8,
  // and the skipped 1024-1535 in sector 2.
  EXPECT_NE(log.text().find(name + "\t 0-1 (2-2) 8-8\n"), std::string::npos) << log.text();
  EXPECT_EQ(file.tally, nullptr);  // reset
  EXPECT_EQ(file.location.next, &file.location);
}

// The check sets the size to 0, which empties the extent list, yet the start at 2048 survives in
// the list head. The range is split there and the new second part carries the tally.
TEST_F(ExtentFinish, ARejectedFileKeepsItsBlocksAndMarksItsStart) {
  struct Case {
    const char* what;
    u64 error_offset;
    int answer;
  } cases[] = {{"rejected", 0, 0}, {"rejected with an error offset, left to the caller", 700, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already called this once; calling it again gives each case a fresh record
    // and points current into the ranges rebuilt at the end of the previous case.
    SetUp();
    file.file_check = [](file_recovery* f) { f->file_size = 0; };
    file.error_offset = c.error_offset;
    write_output(2048, 3000);
    add_extents(&file.location, {{2048, 5119, D}});
    offset = 3072;  // the scan has passed the file's start
    EXPECT_EQ(finish(), c.answer);
    EXPECT_EQ(ranges(), (std::vector<Range>{{0, 2047, false}, {2048, 65535, true}}));
    EXPECT_EQ(current, fx.list.next->next);  // the offset left the range that now ends at 2047
    EXPECT_EQ(offset, 3072u);
    EXPECT_TRUE(fx.output_files().empty());
    EXPECT_EQ(file.location.next, &file.location);
    // Answer -1 leaves the record alone, so 700 is still there; answer 0 resets it, which gives
    // the 0 that the first case expects.
    EXPECT_EQ(file.error_offset, c.error_offset);  // reset only when the caller is not to restart
    free_scan_ranges(&fx.list);
    init_scan_ranges(&fx.partition, fx.disk, &fx.list);
  }
}

// The extent ends 10 bytes below the highest address, so rounding its end up to a 4096-byte block
// would pass the top and wrap to a low address. The expected result consumes from the extent's
// start to the very top and leaves the range 0-4095 whole.
TEST(ConsumeFileExtents, AnExtentAtTheTopOfTheAddressSpaceDoesNotWrap) {
  scan_range list;
  init_scan_range_head(&list);
  append_scan_range(&list, 0, 4095, nullptr, 1);
  append_scan_range(&list, ~u64{0} - 100, ~u64{0}, nullptr, 1);
  file_extent head{&head, &head, 0, 0, 0};
  add_extents(&head, {{~u64{0} - 50, ~u64{0} - 10, D}});
  scan_range* current = list.next;
  u64 offset = 0;
  consume_file_extents(&list, &head, 4096, &current, &offset);
  EXPECT_EQ(list.next->end, 4095u);
  EXPECT_EQ(list.prev->start, ~u64{0} - 100);
  EXPECT_EQ(list.prev->end, ~u64{0} - 51);
  // The head here is a bare entry, not part of a record, so its extents are released by hand. The
  // next pointer is read before its entry is freed.
  for (file_extent* e = head.next; e != &head;) {
    file_extent* next = e->next;
    engine_free(e);
    e = next;
  }
  free_scan_ranges(&list);
}

}  // namespace
