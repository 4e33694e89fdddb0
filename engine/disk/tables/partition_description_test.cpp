/*
 * Tests the description columns, the text page, the per-thread buffers and the command readers.
 * Small made-up schemes supply only the operations that each column form needs, so the fallbacks
 * from name to number to "Unknown" can be reached one at a time. The page outlives a call, so the
 * tests that look at it reset it first. The cursor tests check how far the cursor moved as well as
 * the result, since later reads depend on it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

const char* fixed_name(const partition_record*) { return "Linux"; }
u32 fixed_type(const partition_record* p) { return p->type_i386; }

// The initialiser goes by position, so fixed_name must stay in the place of type_name; a member
// added before it would shift it into another operation.
const partition_scheme named_scheme = {"Named", "named", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       fixed_name, nullptr};
// Leaves type_name null on purpose, so that the description falls back to the number from
// get_type.
partition_scheme numbered_scheme() {
  partition_scheme s{};
  s.name = "Numbered";
  s.get_type = fixed_type;
  return s;
}
const partition_scheme numbered = numbered_scheme();
const partition_scheme bare = {"Bare"};

disk_record disk_with_unit(int unit) {
  disk_record disk;
  init_disk_record(&disk);
  disk.sector_size = 512;
  disk.geometry = {1000, 255, 63, 512};
  disk.display_unit = unit;
  return disk;
}

// Resetting comes first because it would undo the fields set after it. The partition covers
// sectors 2048 to 4095.
partition_record part(const partition_scheme* scheme, int status, u32 order) {
  partition_record p{};
  reset_partition_record(&p, scheme);
  p.part_offset = 2048 * 512;
  p.part_size = 2048 * 512;
  p.status = status;
  p.order = order;
  p.type_i386 = 0x83;
  return p;
}

TEST(PartitionDescription, Columns) {
  disk_record sectors = disk_with_unit(DISPLAY_SECTORS);
  partition_record p = part(&named_scheme, STATUS_EXT, 5);
  // Flags 3 ask for both order and status. The name is padded to 20 characters, 15 more than
  // "Linux" has, and one space follows.
  EXPECT_EQ(std::string(describe_partition(3, &sectors, &p)),
            std::string(" 5 E Linux") + std::string(15 + 1, ' ') + "       2048       4095       2048");
  partition_record numbered_part = part(&numbered, STATUS_PRIMARY, 255);
  // Without the order flag the line begins with the status letter. Type 0x83 is printed in
  // hexadecimal.
  EXPECT_EQ(std::string(describe_partition(2, &sectors, &numbered_part)),
            std::string("P Sys=83") + std::string(15, ' ') + "       2048       4095       2048");
  partition_record bare_part = part(&bare, STATUS_REMOVED, 255);
  std::strcpy(bare_part.partition_name, "data");
  std::strcpy(bare_part.volume_label, "LABEL");
  // Removed with order 255 counts as unnumbered, so the status is a blank and not D. The partition
  // name comes before the volume label.
  EXPECT_EQ(std::string(describe_partition(2, &sectors, &bare_part)),
            std::string("  Unknown") + std::string(14, ' ') + "       2048       4095       2048 [data] [LABEL]");
  disk_record chs = disk_with_unit(DISPLAY_CHS);
  // With 63 sectors a track, sector 2048 is 32 * 63 + 32, hence head 32 and sector 33, as sectors
  // count from 1. Sector 4095 is 65 * 63, hence head 65 and sector 1.
  EXPECT_EQ(std::string(describe_partition(0, &chs, &p)), std::string("  Linux") + std::string(15 + 1, ' ') + "    0  32 33     0  65  1       2048");
  // A record without a scheme gives an empty string, not null, so the result can still be printed.
  partition_record orphan = p;
  orphan.scheme = nullptr;
  EXPECT_STREQ(describe_partition(3, &chs, &orphan), "");
}

TEST(PartitionDescription, StatusLetters) {
  // The two removed cases differ only in their order, and status 9 stands for a value that the
  // switch does not know.
  const struct {
    int status;
    u32 order;
    char letter;
  } cases[] = {{STATUS_REMOVED, 255, ' '}, {STATUS_REMOVED, 3, 'D'}, {STATUS_PRIMARY, 255, 'P'},
               {STATUS_PRIMARY_BOOT, 1, '*'}, {STATUS_LOGICAL, 5, 'L'}, {STATUS_EXT, 2, 'E'},
               {STATUS_EXT_NESTED, 255, 'X'}, {9, 1, ' '}};
  for (const auto& c : cases) {
    partition_record p = part(&bare, c.status, c.order);
    EXPECT_EQ(partition_status_letter(&p), c.letter) << c.status << "/" << c.order;
  }
}

TEST(TextBuffer, SplitsLinesAndStopsAfterTwoHundred) {
  text_buffer_reset();
  text_buffer_add("a\nb\nc");
  EXPECT_STREQ(text_buffer_line(0), "a");
  EXPECT_STREQ(text_buffer_line(1), "b");
  EXPECT_STREQ(text_buffer_line(2), "c");
  // Two lines are closed; "c" is still open, can be read, and is not yet counted.
  EXPECT_EQ(text_buffer_line_count(), 2);
  text_buffer_add("%s\n", std::string(300, 'x').c_str());
  // The line already holds "c", so only 254 of the 300 characters fit before the terminator.
  EXPECT_EQ(std::string(text_buffer_line(2)).size(), 255u);
  text_buffer_reset();
  for (int i = 0; i < 200; ++i) text_buffer_add("line %d\n", i);
  EXPECT_EQ(text_buffer_line_count(), 201);
  text_buffer_add("dropped\n");
  EXPECT_EQ(text_buffer_line_count(), 201);
  EXPECT_STREQ(text_buffer_line(199), "line 199");
}

// Jobs of different kinds run at once: each thread keeps its own text page, description and
// log mask while another thread writes its own.
TEST(PerThreadState, TwoThreadsDoNotSeeEachOthersText) {
  // Both threads write before either reads. A mutex and a condition rather than std::barrier,
  // whose wait this toolchain's library can miss under Wine (the test then hung).
  std::mutex lock;
  std::condition_variable wake;
  int written = 0;
  // The second thread to arrive wakes the first. The condition is checked under the lock, so a
  // wake-up without cause, or one that comes before the wait, does no harm.
  const auto wait_for_both = [&] {
    std::unique_lock<std::mutex> held(lock);
    if (++written == 2) wake.notify_all();
    wake.wait(held, [&] { return written == 2; });
  };
  disk_record sectors = disk_with_unit(DISPLAY_SECTORS);
  const auto job = [&](int id, std::string& page, std::string& description, int& mask) {
    partition_record p = part(&named_scheme, STATUS_PRIMARY, static_cast<u32>(id));
    // Thread 1 starts at 1 MiB, sector 2048, and thread 2 at sector 4096, so the descriptions
    // differ beyond their order number.
    p.part_offset = static_cast<u64>(id) << 20;
    engine_log_set_mask(id);
    text_buffer_reset();
    text_buffer_add("thread %d\n", id);
    // Only the pointer is kept here. It is read after both threads have written, so a shared
    // buffer would show the other thread's text.
    const char* text = describe_partition(DESCRIBE_ORDER, &sectors, &p);
    wait_for_both();
    page = text_buffer_line(0);
    description = text;
    // Setting a mask returns the one before it, which must still be this thread's own id.
    mask = engine_log_set_mask(0);
  };
  std::string page[2], description[2];
  int mask[2] = {};
  std::thread first(job, 1, std::ref(page[0]), std::ref(description[0]), std::ref(mask[0]));
  std::thread second(job, 2, std::ref(page[1]), std::ref(description[1]), std::ref(mask[1]));
  // Both threads must have ended before their results are read, as nothing else guards the
  // strings.
  first.join();
  second.join();
  EXPECT_EQ(page[0], "thread 1");
  EXPECT_EQ(page[1], "thread 2");
  EXPECT_EQ(mask[0], 1);
  EXPECT_EQ(mask[1], 2);
  EXPECT_EQ(description[0].substr(0, 2), " 1");
  EXPECT_EQ(description[1].substr(0, 2), " 2");
  EXPECT_NE(description[0].substr(2), description[1].substr(2));
}

TEST(AskNumber, ReadsOneNumberAndChecksTheRange) {
  const char* command = ",,12,34";
  const char* cursor = command;
  // Equal bounds turn the range check off, so 12 is taken. The cursor stops on the comma behind
  // it, four characters in.
  EXPECT_EQ(ask_number_in_command(&cursor, 7, 0, 0, "n"), 12u);
  EXPECT_EQ(cursor, command + 4);
  cursor = command;
  // 12 lies outside 1 to 10, so the default 7 comes back.
  EXPECT_EQ(ask_number_in_command(&cursor, 7, 1, 10, "value %d", 1), 7u);
  EXPECT_EQ(ask_number_in_command(nullptr, 9, 1, 10, "n"), 9u);
  // Sector numbers of large disks pass 32 bits; longer numbers never wrap into the range.
  cursor = "5000000001,4294967297";
  EXPECT_EQ(ask_number_in_command(&cursor, 7, 1, u64{1} << 40, "n"), 5000000001u);
  // 4294967297 is 2 to the power 32 plus 1; cut to 32 bits it would be 1 and pass as valid.
  EXPECT_EQ(ask_number_in_command(&cursor, 7, 1, 10, "n"), 7u);
  cursor = "99999999999999999999999";
  // The overlong number becomes the largest 64-bit value, and the maximum is set one below it so
  // that it is still refused.
  EXPECT_EQ(ask_number_in_command(&cursor, 7, 0, ~u64{0} - 1, "n"), 7u);
}

TEST(CommandWord, SkipsCommasTakesTheWordOrLeavesTheRest) {
  const char* command = ",,noconfirm,write";
  const char* cursor = command;
  EXPECT_FALSE(take_command_word(&cursor, "write"));
  // The failed match has still moved past the two commas, so the next try starts at the word
  // itself.
  EXPECT_EQ(cursor, command + 2);
  EXPECT_TRUE(take_command_word(&cursor, "noconfirm"));
  EXPECT_TRUE(take_command_word(&cursor, "write"));
  EXPECT_EQ(*cursor, '\0');
  // At the end of the text no word matches, and the cursor stays on the terminator.
  EXPECT_FALSE(take_command_word(&cursor, "list"));
  EXPECT_FALSE(take_command_word(nullptr, "list"));
  const char* none = nullptr;
  EXPECT_FALSE(take_command_word(&none, "list"));
}

}  // namespace
