/*
 * Runs scheme detection on small in-memory disks, checks which overlapping finds get marked, and
 * looks up content names. The image builders feed a table of cases, each naming the expected
 * scheme, the detected scheme and the log line. The overlap cases build a list from offsets and
 * sizes, mark it, and compare the marks by position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

using kvtest::Bytes;

constexpr u64 TiB = 1ull << 40;

Bytes gpt_disk(bool protective_mbr, bool table = true) {
  Bytes image = kvtest::make_gpt_image({8192}, {{GPT_TYPE_MS_DATA, zero_guid, 2048, 4095, "a"}});
  // Wiping keeps the image size, and comes before the protective entry is written so that the
  // entry survives.
  if (!table) image.assign(image.size(), 0);
  if (protective_mbr) {
    kvtest::put_pc_entry(image, 0, 0, {0, 0xEE, 1, 8191, 1});
    kvtest::put_endmark(image, 0);
  }
  return image;
}

// The other bytes stay zero, so the schemes tried earlier find nothing to read.
Bytes xbox_disk() {
  Bytes image(4096);
  std::memcpy(image.data() + 0x600, "BRFR", 4);
  return image;
}

Bytes humax_disk() {
  Bytes image(4096);
  image[0x1C4] = 8;
  image[0x1CC] = 1;
  image[512] = 0xAA;
  image[513] = 0x55;
  return image;
}

// disk_size is separate from the bytes, so a 4096-byte image can pose as a 2 TiB disk. A null
// detected means the scheme was a default.
struct DetectCase {
  const char* name;
  Bytes bytes;
  u64 disk_size;
  const partition_scheme* scheme;
  const partition_scheme* detected;
  const char* line;
};

TEST(Autodetect, PicksTheFirstSchemeThatReadsElseDefaultsBySize) {
  const DetectCase cases[] = {
      {"blank below 2 TiB", Bytes(4096), 2 * TiB - 512, &scheme_i386, nullptr,
       "Partition table type default to Intel\n"},
      {"blank of 2 TiB", Bytes(4096), 2 * TiB, &scheme_gpt, nullptr, "Partition table type default to EFI GPT\n"},
      {"GPT with protective MBR", gpt_disk(true), 0, &scheme_gpt, &scheme_gpt,
       "Partition table type (auto): EFI GPT\n"},
      // Neither GPT copy reads, but a PC table would contradict the MBR that shields one.
      {"protective MBR alone", gpt_disk(true, false), 0, &scheme_gpt, nullptr,
       "Partition table type default to EFI GPT\n"},
      {"GPT alone", gpt_disk(false), 0, &scheme_gpt, &scheme_gpt, "Partition table type (auto): EFI GPT\n"},
      {"XBox", xbox_disk(), 1ull << 30, &scheme_xbox, &scheme_xbox, "Partition table type (auto): XBox\n"},
      {"Humax", humax_disk(), 0, &scheme_humax, &scheme_humax, "Partition table type (auto): Humax\n"},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(c.bytes, 512, c.disk_size));
    kvtest::LogCapture log;
    const int mask = 0x155;
    engine_log_set_mask(mask);
    autodetect_partition_scheme(disk);
    // Setting the mask returns the previous one, so this line both checks that detection restored
    // the mask and puts the default back for later tests.
    EXPECT_EQ(engine_log_set_mask(LOG_DEFAULT_MASK), mask);
    EXPECT_EQ(disk->scheme, c.scheme);
    EXPECT_EQ(disk->detected_scheme, c.detected);
    EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
  }
}

struct Find {
  u64 offset;
  u64 size;
  bool from_backup = false;
};

// Overlapping finds go one at a time, so an overlap never takes the finds around it along.
TEST(OverlappingFinds, OneGoesAtATime) {
  constexpr u64 M = 1 << 20;
  const struct {
    const char* name;
    std::vector<Find> finds;
    std::vector<int> dropped;
  } cases[] = {
      {"the later of two", {{M, 2 * M}, {2 * M, M}}, {0, 1}},
      {"a stale volume read from its backup under two new ones",
       {{M, 40 * M}, {M, 100 * M, true}, {64 * M, 40 * M}},
       {0, 1, 0}},
      {"one that overlaps two others", {{M, 10 * M}, {2 * M, M}, {5 * M, M}}, {1, 0, 0}},
      {"the middle of a chain", {{M, 2 * M}, {2 * M, 2 * M}, {3 * M, 2 * M}}, {0, 1, 0}},
      {"a backup find before a find its own first sector confirms",
       {{M, 4 * M}, {2 * M, M, true}, {4 * M, 2 * M}},
       {0, 1, 1}},
      {"none overlap", {{M, M}, {2 * M, M}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    partition_list* list = nullptr;
    for (const Find& f : c.finds) {
      partition_record* p = create_partition_record(&scheme_gpt);
      p->part_offset = f.offset;
      p->part_size = f.size;
      // A backup find has its boot sector in the partition's last 512 bytes; a boot_offset of 0
      // means its own first sector was read.
      p->boot_offset = f.from_backup ? f.size - 512 : 0;
      int listed;
      // Force keeps each find as its own node. The cases list their finds in sorted order, because
      // the marks are compared by list position.
      list = partition_list_insert(list, p, 1, &listed);
    }
    mark_overlapping_finds(list);
    std::vector<int> dropped;
    // Marking leaves the nodes linked, so the marks line up with the finds.
    for (const partition_list* n = list; n != nullptr; n = n->next) dropped.push_back(n->to_be_removed);
    EXPECT_EQ(dropped, c.dropped);
    partition_list_free(list);
  }
}

TEST(UpartTypeName, NamedAndUnnamedValues) {
  EXPECT_STREQ(upart_type_name(UP_UNK), "Unknown");
  EXPECT_STREQ(upart_type_name(UP_NTFS), "NTFS");
  EXPECT_EQ(upart_type_name(UP_EXTENDED), nullptr);
  EXPECT_EQ(upart_type_name(UP_FATX), nullptr);
  // 52 is one past the last enum value.
  EXPECT_EQ(upart_type_name(52), nullptr);
}

}  // namespace
