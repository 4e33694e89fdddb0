// The walk over fixture disks made by sfdisk/sgdisk and the Debian formatters, compared with what
// the partitioning tools listed, and over byte-built disks for the edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/base/job_messages.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_test_support.h"
#include "engine/fs/search/search_walk.h"
#include "testing/support/memory_disk.h"

namespace {

using searchtest::Span;

constexpr u64 CYL = 255 * 63 * 512;

struct ListGuard {
  partition_list* list;
  ~ListGuard() { partition_list_free(list); }
};

void zero_sector(disk_record* disk, u64 sector) {
  auto& bytes = kvtest::memory_disk_state(disk).bytes;
  std::memset(bytes.data() + sector * 512, 0, 512);
}

// The MBR disk's partitions as the walk finds them from their boot sectors (the last NTFS from
// its backup in the disk's last sector).
std::vector<Span> mbr_truth() {
  std::vector<Span> truth = searchtest::sfdisk_partitions("mbr_walk.json");
  const int types[] = {UP_FAT32, UP_EXFAT, UP_NTFS, UP_NTFS};
  for (std::size_t i = 0; i < truth.size() && i < 4; ++i) truth[i].upart_type = types[i];
  return truth;
}

void expect_found(const std::vector<Span>& truth, const partition_list* list) {
  std::string why;
  EXPECT_TRUE(searchtest::same_partitions(truth, searchtest::found(list), &why)) << why;
}

TEST(SearchWalk, MbrDiskWithWipedTable) {
  for (int fast_mode : {0, 1}) {
    kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
    ASSERT_NE(disk.disk, nullptr);
    ListGuard found{search_part(disk, nullptr, 0, 0, fast_mode, nullptr)};
    // Without the skip over found partitions, fast mode meets volumes again at their backups.
    SCOPED_TRACE(fast_mode);
    expect_found(mbr_truth(), found.list);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

TEST(SearchWalk, LogicalWithUnknownContentIsFoundThroughItsEbr) {
  kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
  std::vector<Span> truth = mbr_truth();
  zero_sector(disk, truth[1].start / 512);
  truth[1].upart_type = UP_UNK;
  ListGuard found{search_part(disk, nullptr, 0, 0, 0, nullptr)};
  expect_found(truth, found.list);
  ASSERT_NE(found.list, nullptr);
  EXPECT_EQ(found.list->next->part->type_i386, 0x07u);
}

// The walk visits where the backup boot sector of a volume starting on a track or MiB boundary
// lies, also without fast mode.
TEST(SearchWalk, FatWithWipedFirstSectorIsFoundFromItsBackup) {
  for (int fast_mode : {0, 1}) {
    SCOPED_TRACE(fast_mode);
    kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
    zero_sector(disk, 63);
    ListGuard found{search_part(disk, nullptr, 0, 0, fast_mode, nullptr)};
    ASSERT_NE(found.list, nullptr);
    EXPECT_EQ(found.list->part->part_offset, 63u * 512);
    EXPECT_EQ(found.list->part->upart_type, UP_FAT32);
    EXPECT_EQ(found.list->part->boot_offset, 6u * 512);
  }
}

TEST(SearchWalk, GptDiskEveryVolumeOnceNoPhantom) {
  kvtest::DiskGuard disk(searchtest::load_image("gpt_walk.img", &scheme_gpt));
  ASSERT_NE(disk.disk, nullptr);
  ListGuard found{search_part(disk, nullptr, 0, 0, 0, nullptr)};
  std::vector<Span> truth = searchtest::sgdisk_partitions("gpt_walk.sgdisk");
  const int types[] = {UP_FAT32, UP_NTFS, UP_EXFAT, UP_NTFS};
  for (std::size_t i = 0; i < truth.size() && i < 4; ++i) truth[i].upart_type = types[i];
  expect_found(truth, found.list);
  // Each sector came from the device once: the window's reads do not overlap.
  std::vector<std::pair<u64, u32>> window_reads;
  for (const auto& read : kvtest::memory_disk_state(disk).reads)
    if (read.second == 256 * 1024) window_reads.push_back(read);
  EXPECT_EQ(searchtest::bytes_read_twice(window_reads), 0u);
}

TEST(SearchWalk, EmptyDiskReadsEachByteOnceAndFindsNothing) {
  for (const partition_scheme* scheme : {&scheme_gpt, &scheme_i386}) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(20 << 20)));
    disk->scheme = scheme;
    ListGuard found{search_part(disk, nullptr, 0, 0, 2, nullptr)};
    EXPECT_EQ(found.list, nullptr);
    EXPECT_EQ(searchtest::bytes_read_twice(kvtest::memory_disk_state(disk).reads), 0u) << scheme->name;
  }
}

// Every sector of a GPT disk is a location, free or not, up to the first one past the device's end.
TEST(SearchWalk, FreeGptDiskVisitsEverySector) {
  constexpr u64 size = 20 << 20;
  constexpr u64 first = 2 * 512 + 16384;
  for (int fast_mode : {0, 1}) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(size)));
    disk->scheme = &scheme_gpt;
    u64 visited = 0;
    ListGuard found{search_walk({disk, nullptr, 0, 0, fast_mode, nullptr, false, true, &visited})};
    EXPECT_EQ(found.list, nullptr);
    EXPECT_EQ(visited, (size - first) / 512 + 1) << fast_mode;
  }
}

TEST(SearchWalk, HintOffTheRulesGetsTheFullProbe) {
  // The FAT32 of the MBR disk moved to sector 100, which no rule of the PC scheme visits.
  std::vector<u8> bytes = searchtest::image_bytes("mbr_walk.img");
  bytes.resize(100 * 512 + 80262 * 512 + CYL);
  std::memmove(bytes.data() + 100 * 512, bytes.data() + 63 * 512, 80262 * 512);
  std::memset(bytes.data(), 0, 100 * 512);
  for (bool hinted : {false, true}) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
    disk->scheme = &scheme_i386;
    partition_record* hint = create_partition_record(&scheme_i386);
    hint->part_offset = 100 * 512;
    ListGuard hints{hinted ? new_partition_node(hint) : nullptr};
    if (!hinted) engine_free(hint);
    ListGuard found{search_part(disk, hints.list, 0, 0, 0, nullptr)};
    const bool has_fat = found.list != nullptr && found.list->part->part_offset == 100 * 512;
    EXPECT_EQ(has_fat, hinted);
  }
}

// An md 1.2 member whose superblock claims more sectors than the disk has.
TEST(SearchWalk, PartitionPastTheDiskIsReportedNotListed) {
  std::vector<u8> bytes(4 * CYL);
  u8* sb = bytes.data() + CYL + 4096;  // cylinder 1, head 0: superblock 4 KiB in
  const u32 magic = 0xA92B4EFC;
  std::memcpy(sb, &magic, 4);
  sb[4] = 1;                           // major version 1
  const u64 sectors = 100 * CYL / 512;
  std::memcpy(sb + 136, &sectors, 8);  // data size
  sb[144] = 8;                         // own place: 8 sectors into the member
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  disk->scheme = &scheme_i386;
  ListGuard found{search_part_quick(disk, nullptr)};
  EXPECT_EQ(found.list, nullptr);
}

TEST(SearchWalk, StopAtTheFirstProgressMessageEndsAfterThatLocation) {
  static int messages;
  messages = 0;
  set_job_message_receiver([](job_window, unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message == WM_DEEP_SEARCH_PROGRESS && messages++ == 0) search_stop_requested = 1;
    return 0;
  });
  search_stop_requested = 0;
  kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
  int window = 0;
  ListGuard found{search_part(disk, nullptr, 0, 0, 0, &window)};
  set_job_message_receiver(nullptr);
  search_stop_requested = 0;
  EXPECT_EQ(messages, 1);
  // The FAT32 of cylinders 0 to 4 was found before the walk reached cylinder 4's message.
  const std::vector<Span> got = searchtest::found(found.list);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start, 63u * 512);
}

TEST(SearchWalk, BadInputEndsCleanly) {
  struct Case {
    const char* name;
    u64 held;
    u64 disk_size;
    u32 heads;
    u32 sectors;
    std::vector<std::pair<u64, u64>> unreadable;
  };
  const Case cases[] = {
      {"no geometry", 1 << 20, 1 << 20, 0, 63, {}},
      {"one head one sector", 4 << 20, 4 << 20, 1, 1, {}},
      {"unreadable stretch", 8 << 20, 8 << 20, 255, 63, {{1 << 20, 3 << 20}}},
      {"unreadable end", 8 << 20, 8 << 20, 255, 63, {{6 << 20, 8 << 20}}},
      {"tiny disk", 700, 700, 255, 63, {}},
      {"claims more than it holds", 1 << 20, 6 << 20, 255, 63, {}},
  };
  for (const Case& k : cases) {
    for (const partition_scheme* scheme : {&scheme_i386, &scheme_gpt, &scheme_humax}) {
      kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(k.held), 512, k.disk_size));
      disk->scheme = scheme;
      disk->geometry.heads = k.heads;
      disk->geometry.sectors_per_track = k.sectors;
      kvtest::memory_disk_state(disk).unreadable = k.unreadable;
      ListGuard found{search_part(disk, nullptr, 0, 0, 1, nullptr)};
      EXPECT_EQ(found.list, nullptr) << k.name << " " << scheme->name;
    }
  }
}

// A 3 TiB sparse disk: sizes, cylinders and hints past 32 bits; the walk is stopped after a few
// cylinders (walking all of it reads 3 TiB).
TEST(SearchWalk, HugeSparseDiskStops) {
  static int messages;
  set_job_message_receiver([](job_window, unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message == WM_DEEP_SEARCH_PROGRESS && ++messages == 3) search_stop_requested = 1;
    return 0;
  });
  for (const partition_scheme* scheme : {&scheme_i386, &scheme_gpt}) {
    messages = 0;
    search_stop_requested = 0;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20), 512, u64{3} << 40));
    disk->scheme = scheme;
    int window = 0;
    ListGuard found{search_part(disk, nullptr, 0, 0, 1, &window)};
    EXPECT_EQ(found.list, nullptr);
    EXPECT_EQ(messages, 3) << scheme->name;
  }
  set_job_message_receiver(nullptr);
  search_stop_requested = 0;
}

}  // namespace
