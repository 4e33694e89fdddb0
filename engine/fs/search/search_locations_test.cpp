// The location generator, the hint lists and the default hints, against the sequences the
// geometry gives by hand.
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_hints.h"
#include "engine/fs/search/search_locations.h"
#include "testing/support/memory_disk.h"

namespace {

// Feeds each answer back in as the next offset, which keeps the offsets growing as
// search_location_next needs. The table's rule positions move along with the calls, so a second
// call on the same table has to start no lower than the first one ended.
std::vector<u64> next_offsets(search_location_rules* rules, u64 from, int count) {
  std::vector<u64> offsets;
  for (int i = 0; i < count; ++i) offsets.push_back(from = search_location_next(rules, from));
  return offsets;
}

// The caller owns the disk and hands it to a DiskGuard. The tests that leave its geometry alone
// count on 255 heads and 63 sectors per track, from which t and c are worked out.
disk_record* geometry_disk(const partition_scheme* scheme, u32 sector_size, u64 disk_size) {
  disk_record* disk = kvtest::make_memory_disk({}, sector_size, disk_size);
  disk->scheme = scheme;
  return disk;
}

// Sector 1 of heads 0 to 2 of every cylinder and every MiB, and where the backup boot sectors of
// partitions starting there lie: six sectors in (FAT32) and the last sector before the next
// boundary (NTFS).
TEST(SearchLocations, PcSequenceFromTheSecondSector) {
  kvtest::DiskGuard disk(geometry_disk(&scheme_i386, 512, u64{1} << 30));
  search_location_rules rules;
  search_location_init(&rules, disk, 512, 0);
  const u64 t = 63 * 512;
  const u64 c = 255 * t;
  const u64 mib = 1048576;
  // 3072 is six 512-byte sectors. A cylinder is 8225280 bytes, beyond 4 MiB, so the rules with
  // that step give only their first positions here.
  EXPECT_EQ(next_offsets(&rules, 512, 16),
            (std::vector<u64>{3072, t, t + 3072, 2 * t, 2 * t + 3072, mib - 512, mib, mib + 3072, 2 * mib - 512,
                              2 * mib, 2 * mib + 3072, 3 * mib - 512, 3 * mib, 3 * mib + 3072, 4 * mib - 512,
                              4 * mib}));
  // A jump ahead on the same table: the MiB rule stands at 4 MiB, is 3 MiB + 3072 behind, and so
  // moves four steps to 8 MiB. That is above all five offsets expected around the first cylinder
  // boundary.
  EXPECT_EQ(next_offsets(&rules, 7 * mib + 3072, 5), (std::vector<u64>{c - 512, c, c + 3072, c + t, c + t + 3072}));
}

TEST(SearchLocations, EveryOtherSchemeVisitsEverySector) {
  for (const partition_scheme* scheme : {&scheme_gpt, &scheme_none, &scheme_xbox, &scheme_humax}) {
    for (u32 sector : {512u, 4096u}) {
      kvtest::DiskGuard disk(geometry_disk(scheme, sector, u64{1} << 30));
      search_location_rules rules;
      search_location_init(&rules, disk, sector, 0);
      // At fast_mode 0 these schemes return before the backup rules are added, leaving the single
      // rule {0, sector}.
      ASSERT_EQ(rules.count, 1);
      // 20480 is a multiple of both sector sizes, so the next candidate is exactly one sector on.
      // With 512 bytes the rule goes from 0 by 20480 / 512 + 1 = 41 steps to 20992.
      const u64 from = 5 * 4096;
      EXPECT_EQ(next_offsets(&rules, from, 3), (std::vector<u64>{from + sector, from + 2 * sector, from + 3 * sector}))
          << scheme->name << " " << sector;
    }
  }
}

TEST(SearchLocations, RulesMerge) {
  const u64 c = 255 * 63 * 512;
  struct Case {
    const char* name;
    std::vector<search_location_rule> added;
    std::vector<search_location_rule> table;
  };
  // Order matters, since each added rule is compared with those already listed. {2c, c} adds
  // nothing to {0, c} because 2c is a whole number of steps away; {512, c} is not, so it stays.
  const Case cases[] = {
      {"finer step replaces coarser", {{0, 2 * c}, {0, c}}, {{0, c}}},
      {"covered by a finer step", {{0, c}, {2 * c, c}}, {{0, c}}},
      {"coarser step at the same place is covered", {{0, c}, {0, 2 * c}}, {{0, c}}},
      {"lower start with the same step replaces", {{3 * c, c}, {c, c}}, {{c, c}}},
      {"another phase is a rule of its own", {{0, c}, {512, c}}, {{0, c}, {512, c}}},
      {"a step of 0 is refused", {{0, 0}}, {}},
  };
  for (const Case& k : cases) {
    search_location_rules rules{};
    for (const auto& r : k.added) search_location_add(&rules, r.position, r.step);
    ASSERT_EQ(rules.count, static_cast<int>(k.table.size())) << k.name;
    for (std::size_t i = 0; i < k.table.size(); ++i) {
      EXPECT_EQ(rules.rule[i].position, k.table[i].position) << k.name;
      EXPECT_EQ(rules.rule[i].step, k.table[i].step) << k.name;
    }
  }
}

// The 19 rules are 3 heads and the MiB starts, 4 places six sectors in, 2 last sectors, and 3
// heads for each of 3 block sizes. From the second highest offset, a rule's next value is either
// the sentinel itself or overflows into it.
TEST(SearchLocations, LargestTableFitsAndNextNeverWraps) {
  kvtest::DiskGuard disk(geometry_disk(&scheme_i386, 512, u64{1} << 30));
  search_location_rules rules;
  search_location_init(&rules, disk, 512, 1);
  EXPECT_EQ(rules.count, 19);
  EXPECT_EQ(search_location_next(&rules, ~u64{0} - 1), SEARCH_NO_LOCATION);
  search_location_rules empty{};
  EXPECT_EQ(search_location_next(&empty, 0), SEARCH_NO_LOCATION);
}

TEST(SearchHints, SortedUniqueAndBounded) {
  search_hint_list hints{};
  for (u64 v : {5u, 3u, 9u, 3u, 7u}) search_hint_insert(&hints, v);
  EXPECT_EQ(std::vector<u64>(hints.offset, hints.offset + hints.count), (std::vector<u64>{3, 5, 7, 9}));
  // Both 3 and 5 go, and 5 was listed. The later call with 8 removes 7 but returns false, because
  // 8 itself was not a hint.
  EXPECT_TRUE(search_hints_reach(&hints, 5));
  EXPECT_EQ(std::vector<u64>(hints.offset, hints.offset + hints.count), (std::vector<u64>{7, 9}));
  EXPECT_FALSE(search_hints_reach(&hints, 8));
  EXPECT_EQ(search_hint_after(&hints, 8), 9u);
  // Offers 4900 new values to a list holding one, so the inserts past the limit must be dropped.
  for (u64 v = 100; v < 5000; ++v) search_hint_insert(&hints, v);
  EXPECT_EQ(hints.count, SEARCH_HINTS_MAX);
}

TEST(SearchHints, DefaultHints) {
  struct Case {
    u32 sector;
    u32 heads;
    u32 sectors;
    u32 cylinders;
    u64 disk_size;
    std::vector<u64> hints;
  };
  const u64 c512 = 255 * 63 * 512;
  const u64 c4k = 255 * 63 * 4096;
  const Case cases[] = {
      {512, 255, 63, 10, 10 * c512,
       {1024 + 16384, 1048576, 32 * 512, 63 * 512, 1008 * 512, 1071 * 512, 16 * 63 * 512, 17 * 63 * 512,
        15120 * 512, 15183 * 512, 240 * 63 * 512, 241 * 63 * 512, 16065 * 512, 16128 * 512, 255 * 63 * 512,
        256 * 63 * 512, 10 * c512 - 512, 9 * c512 - 512, (10 * c512 - 512) / 1048576 * 1048576 + 1048576 - 512}},
      {4096, 255, 63, 4, 4 * c4k,
       {8192 + 16384, 1048576, 32 * 4096, 63 * 4096, 1008 * 4096, 1071 * 4096, 16 * 63 * 4096, 17 * 63 * 4096,
        15120 * 4096, 15183 * 4096, 240 * 63 * 4096, 241 * 63 * 4096, 16065 * 4096, 16128 * 4096, 255 * 63 * 4096,
        256 * 63 * 4096, 4 * c4k - 4096, 3 * c4k - 4096, (4 * c4k - 512) / 1048576 * 1048576 + 1048576 - 512}},
  };
  for (const Case& k : cases) {
    kvtest::DiskGuard disk(geometry_disk(&scheme_i386, k.sector, k.disk_size));
    // The hints at the last cylinders follow from the geometry, so it is set to match the disk
    // size: 10 cylinders give 10c - 512 and 9c - 512.
    disk->geometry = {k.cylinders, k.heads, k.sectors, k.sector};
    search_hint_list hints{};
    search_add_default_hints(disk, &hints);
    search_hint_list expected{};
    // Inserting the expected values sorts them and drops repeats, so a case may list them in any
    // order. 16065 * 512 and 255 * 63 * 512, for one, are the same offset.
    for (u64 v : k.hints) search_hint_insert(&expected, v);
    EXPECT_EQ(std::vector<u64>(hints.offset, hints.offset + hints.count),
              std::vector<u64>(expected.offset, expected.offset + expected.count))
        << k.sector;
  }
  kvtest::DiskGuard gpt(geometry_disk(&scheme_gpt, 512, c512));
  search_hint_list none{};
  search_add_default_hints(gpt, &none);
  EXPECT_EQ(none.count, 0);
}

}  // namespace
