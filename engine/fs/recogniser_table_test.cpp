// The member table that runs every partition check through one signature.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/recognisers.h"
#include "testing/support/memory_disk.h"

namespace {

// Checks the table from two sides: that the lookup finds a member for exactly the kinds that have
// a check, and that each member's check turns down content that is not its own. A new content kind
// without a check has to be added to the untested set, or the first test fails.
TEST(RecogniserTable, EveryContentKindWithATestHasOneMember) {
  // No test exists for these kinds; ext2, ext3 and ext4 in particular stay unrecognised.
  const std::set<int> untested = {UP_UNK, UP_EXT2, UP_EXT3, UP_EXT4, UP_EXTENDED, UP_SUN, UP_VMFS, UP_WBFS};
  for (int type = 0; type <= UP_ZFS; ++type) {
    const recogniser_member* member = recogniser_for_type(type);
    EXPECT_EQ(member == nullptr, untested.count(type) == 1) << type;
  }
  // The numbers just outside the range at both ends must give null.
  EXPECT_EQ(recogniser_for_type(UP_ZFS + 1), nullptr);
  EXPECT_EQ(recogniser_for_type(-1), nullptr);
}

TEST(RecogniserTable, EveryMemberRefusesZeroesAndShortReads) {
  struct Case {
    const char* name;
    u64 disk_size;
  };
  for (const Case c : {Case{"zeroed", 1 << 20}, Case{"short", 100}}) {
    for (std::size_t m = 0; m < recogniser_member_count; ++m) {
      const recogniser_member& member = recogniser_members[m];
      kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, c.disk_size));
      partition_record p = fstest::fresh_partition(0, c.disk_size);
      // No member covers UP_EXT3, so a check that writes its own type despite refusing shows up
      // below.
      p.upart_type = UP_EXT3;
      EXPECT_EQ(member.check(disk, &p, 0), 1) << member.name << ", " << c.name;
      EXPECT_EQ(p.upart_type, UP_EXT3) << member.name << ", " << c.name;
    }
  }
}

}  // namespace
