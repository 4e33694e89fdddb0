// Linux md RAID members: byte-built superblocks of versions 0.90, 1.0, 1.1 and 1.2 in both
// byte orders, their descriptions, the builder and the whole-disk search near the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/md_raid.h"
#include "engine/fs/type_guids.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

using kvtest::contains;

// Writes integer fields into b in the chosen byte order, so one builder serves both orders. It
// keeps a reference and does no bounds check: b must already have its full size and must outlive
// the writer.
struct Writer {
  bool big;
  Bytes& b;
  void u16_at(std::size_t o, u16 v) const { big ? put_be16(&b[o], v) : put_le16(&b[o], v); }
  void u32_at(std::size_t o, u32 v) const { big ? put_be32(&b[o], v) : put_le32(&b[o], v); }
  void u64_at(std::size_t o, u64 v) const { big ? put_be64(&b[o], v) : put_le64(&b[o], v); }
};

// The argument is a size in KiB, unlike superblock_1x, which counts sectors. Bytes not written
// here stay zero from the vector.
Bytes superblock_090(bool big, u32 size_kib = 1000) {
  Bytes b(4096);
  const Writer w{big, b};
  w.u32_at(0, 0xA92B4EFC);
  w.u32_at(4, 0);
  w.u32_at(8, 90);
  w.u32_at(12, 0);
  // This identity word is apart from its other three at 52 to 63. Each of the four has equal
  // bytes, so both byte orders store the same 16 bytes.
  w.u32_at(20, 0x11111111);
  w.u32_at(28, 1);
  w.u32_at(32, size_kib);
  w.u32_at(44, 3);
  w.u32_at(52, 0x22222222);
  w.u32_at(56, 0x33333333);
  w.u32_at(60, 0x44444444);
  w.u32_at(260, 65536);
  // Two members: 8:1 (this one) and 8:17.
  w.u32_at(512, 0);
  w.u32_at(516, 8);
  w.u32_at(520, 1);
  w.u32_at(640, 1);
  w.u32_at(644, 8);
  w.u32_at(648, 17);
  // The device's own entry repeats 8:1 from the first member, and the expected description stars
  // that member: 0(8,1)*.
  w.u32_at(3972, 8);
  w.u32_at(3976, 1);
  return b;
}

// mdadm's layout of a 64 MiB member (131072 sectors): 1.1 and 1.2 put the data 1 MiB in, 1.0
// puts its superblock at sector 131056 and keeps 16 sectors of the data before it free.
constexpr u64 MDADM_MEMBER = 64 << 20;
// In sectors, 2048 + 129024 = 131072, which is the whole 64 MiB member.
constexpr u64 MDADM_DATA_OFFSET = 2048;
constexpr u64 MDADM_DATA_SIZE = 129024;

// Offsets and sizes are in 512-byte sectors. own_sector must match the place where the caller puts
// the superblock, relative to the member's start: 0 for 1.1, 8 for 1.2, and a place near the end
// for 1.0.
Bytes superblock_1x(bool big, u64 own_sector, u64 size_sectors = 2000, u64 data_offset = 0, u64 data_size = 0) {
  Bytes b(4096);
  const Writer w{big, b};
  w.u32_at(0, 0xA92B4EFC);
  w.u32_at(4, 1);
  for (int i = 0; i < 16; ++i) b[16 + i] = static_cast<u8>(0xA0 + i);
  // Copies the nine characters without a terminator; the zeroed buffer ends the name.
  std::memcpy(&b[32], "host:data", 9);
  w.u32_at(72, 5);
  w.u64_at(80, size_sectors);
  w.u64_at(128, data_offset);
  w.u64_at(136, data_size);
  w.u64_at(144, own_sector);
  w.u32_at(160, 0);
  // Four roles follow at 256: 0, 1, 0xFFFE for a failed device and 0xFFFF for a spare. The
  // description prints the first three as (0, 1, failed) and leaves the spare out.
  w.u32_at(220, 4);
  w.u16_at(256, 0);
  w.u16_at(258, 1);
  w.u16_at(260, 0xFFFE);
  w.u16_at(262, 0xFFFF);
  return b;
}

constexpr u64 MEMBER = 1 << 20;  // 2048 sectors: 0.90 at sector 1920, 1.0 at sector 2032

// The superblock must fit: at + 4096 may not exceed size, or the copy runs past the vector.
Bytes member_with(const Bytes& superblock, u64 at, u64 size = MEMBER) {
  Bytes member(size);
  std::copy(superblock.begin(), superblock.end(), member.begin() + static_cast<long>(at));
  return member;
}

// The start of name selects the superblock layout, and big its byte order. The 1.x descriptions do
// not tell 1.0, 1.1 and 1.2 apart, so only log_line proves which place was matched.
struct VersionCase {
  const char* name;
  bool big;
  const char* log_line;
  const char* info_start;
};

class MdVersions : public ::testing::TestWithParam<VersionCase> {};

// Each byte offset is 512 times the superblock's sector: 1920 gives 983040, 2032 gives 1040384 and
// 8 gives 4096. For 1.x the same sector is also stored inside the superblock, so both numbers must
// change together.
Bytes member_for(const VersionCase& c) {
  const std::string name = c.name;
  if (name.rfind("0.90", 0) == 0) return member_with(superblock_090(c.big), 983040);
  if (name.rfind("1.0", 0) == 0) return member_with(superblock_1x(c.big, 2032), 1040384);
  if (name.rfind("1.1", 0) == 0) return member_with(superblock_1x(c.big, 0), 0);
  return member_with(superblock_1x(c.big, 8), 4096);
}

TEST_P(MdVersions, CheckFindsTheSuperblockInItsPlace) {
  const VersionCase& c = GetParam();
  // The member sits at 1 MiB on its disk.
  Bytes disk_bytes(MEMBER);
  const Bytes member = member_for(c);
  // The leading zeroed MiB makes the test depend on part_offset: reads taken from the start of the
  // disk would find no superblock.
  disk_bytes.insert(disk_bytes.end(), member.begin(), member.end());
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(disk_bytes), 512));
  partition_record p = fstest::fresh_partition(MEMBER, MEMBER);
  fstest::LogCapture log;
  ASSERT_EQ(check_MD(disk, &p, 0), 0);
  EXPECT_TRUE(contains(log.text(), c.log_line)) << log.text();
  // Only the beginning is compared, because the device list after it differs between versions.
  EXPECT_EQ(std::string(p.info_text).rfind(c.info_start, 0), 0u) << p.info_text;
  EXPECT_EQ(p.part_offset, MEMBER);
  EXPECT_EQ(p.part_size, MEMBER);
}

TEST_P(MdVersions, BuilderSizesTheMember) {
  const VersionCase& c = GetParam();
  const bool v090 = std::string(c.name).rfind("0.90", 0) == 0;
  const Bytes sb = v090 ? superblock_090(c.big, 1000)
                        : superblock_1x(c.big, 8, MDADM_DATA_SIZE, MDADM_DATA_OFFSET, MDADM_DATA_SIZE);
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, MEMBER));
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(build_md_partition(disk, sb.data(), &p, 0, 0), 0);
  EXPECT_EQ(p.upart_type, v090 ? UP_MD : UP_MD1);
  // For 0.90 the size is 1000 KiB plus the 64 KiB area that holds the superblock: 1024000 + 65536
  // = 1089536. For 1.x it is data offset plus data size, (2048 + 129024) * 512, which is 64 MiB.
  EXPECT_EQ(p.part_size, v090 ? 1089536u : MDADM_MEMBER);
  EXPECT_EQ(p.type_i386, 0xFDu);
  EXPECT_EQ(p.type_sun, 0xFDu);
  EXPECT_EQ(0, std::memcmp(p.type_guid, guid_linux_raid, 16));
  if (v090) {
    // The 0.90 identity is gathered from two places, 4 bytes at 20 and 12 bytes at 52, and is
    // compared as raw bytes. The 1.x identity is one run of 16 bytes.
    EXPECT_EQ(0, std::memcmp(p.unique_guid, &sb[20], 4));
    EXPECT_EQ(0, std::memcmp(p.unique_guid + 4, &sb[52], 12));
  } else {
    EXPECT_EQ(0, std::memcmp(p.unique_guid, &sb[16], 16));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Superblocks, MdVersions,
    ::testing::Values(VersionCase{"0.90_le", false, "check_MD 0.90\n", "md 0.90.0 L.Endian Raid 1: devices"},
                      VersionCase{"0.90_be", true, "check_MD 0.90 (BigEndian)\n", "md 0.90.0 B.Endian Raid 1: devices"},
                      VersionCase{"1.0_le", false, "check_MD 1.0\n", "md 1.x L.Endian Raid 5"},
                      VersionCase{"1.0_be", true, "check_MD 1.0 (BigEndian)\n", "md 1.x B.Endian Raid 5"},
                      VersionCase{"1.1_le", false, "check_MD 1.1\n", "md 1.x L.Endian Raid 5"},
                      VersionCase{"1.1_be", true, "check_MD 1.1 (BigEndian)\n", "md 1.x B.Endian Raid 5"},
                      VersionCase{"1.2_le", false, "check_MD 1.2\n", "md 1.x L.Endian Raid 5"},
                      VersionCase{"1.2_be", true, "check_MD 1.2 (BigEndian)\n", "md 1.x B.Endian Raid 5"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) {
      // Test names may not contain a dot, so the one at index 1 is replaced: 0.90_le becomes
      // 0_90_le. Each case name therefore needs its dot in that position.
      std::string name = info.param.name;
      name[1] = '_';
      return name;
    });

// The member found from a 1.x superblock covers its data and its superblock, so that the
// partition check finds the superblock again in the partition that was built.
TEST(MdBuilder, MemberCoversDataOffsetDataSizeAndItsSuperblock) {
  struct Case {
    const char* name;
    u64 own_sector;
    u64 data_offset;
    u64 data_size;
    u64 member;  // 0: refused
  };
  // The last two cases use 2^55 - 1 sectors, or 2^64 - 512 bytes. Adding the 1 MiB data offset or
  // the 4096-byte superblock passes 64 bits, and a wrapped sum would look like a small, valid
  // member.
  const Case cases[] = {
      {"1.2", 8, MDADM_DATA_OFFSET, MDADM_DATA_SIZE, MDADM_MEMBER},
      {"1.1", 0, MDADM_DATA_OFFSET, MDADM_DATA_SIZE, MDADM_MEMBER},
      {"1.0, superblock after the data", 131056, 0, 131040, MDADM_MEMBER},
      {"data size past any disk", 8, 2048, ~u64{0} / 512, 0},
      {"own sector past any disk", ~u64{0} / 512, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes sb = superblock_1x(false, c.own_sector, c.data_size, c.data_offset, c.data_size);
    kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, MEMBER));
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(build_md_partition(disk, sb.data(), &p, 0, 0), c.member != 0 ? 0 : 1) << c.name;
    EXPECT_EQ(p.part_size, c.member) << c.name;
    // A refused case has to stop here: its member size is 0, and member_with would copy the
    // superblock into an empty vector.
    if (c.member == 0) {
      EXPECT_EQ(p.upart_type, UP_UNK) << c.name;
      continue;
    }
    // The built partition, placed on a disk, holds the superblock where the check looks.
    kvtest::DiskGuard member(kvtest::make_memory_disk(member_with(sb, 512 * c.own_sector, c.member), 512));
    partition_record found = fstest::fresh_partition(0, p.part_size);
    EXPECT_EQ(check_MD(member, &found, 0), 0) << c.name;
  }
}

TEST(MdDescription, ListsDevicesAndRoles) {
  partition_record p = fstest::fresh_partition();
  describe_md_volume(superblock_1x(false, 8).data(), &p, 0, MD_LITTLE_ENDIAN);
  EXPECT_STREQ(p.volume_label, "host:data");
  EXPECT_STREQ(p.info_text, "md 1.x L.Endian Raid 5 - Array Slot : 0 (0, 1, failed)");
  // The same record is described again, so this also shows that the earlier label and text are
  // replaced.
  describe_md_volume(superblock_090(true).data(), &p, 0, MD_BIG_ENDIAN);
  EXPECT_STREQ(p.volume_label, "md3");
  EXPECT_STREQ(p.info_text, "md 0.90.0 B.Endian Raid 1: devices 0(8,1)* 1(8,17)");
}

TEST(MdDescription, LongListsStopBeforeTheTextEnds) {
  Bytes sb = superblock_1x(false, 8);
  // 300 roles stay below the listing limit of 384 but need far more than 80 characters, so the
  // list has to be cut. The closing parenthesis must survive the cut.
  put_le32(&sb[220], 300);
  for (int i = 0; i < 300; ++i) put_le16(&sb[256 + 2 * i], static_cast<u16>(i));
  partition_record p = fstest::fresh_partition();
  describe_md_volume(sb.data(), &p, 0, MD_LITTLE_ENDIAN);
  EXPECT_LT(std::strlen(p.info_text), 80u);
  EXPECT_EQ(p.info_text[std::strlen(p.info_text) - 1], ')');
  // Above 384 devices the roles are not listed at all.
  put_le32(&sb[220], 385);
  describe_md_volume(sb.data(), &p, 0, MD_LITTLE_ENDIAN);
  EXPECT_STREQ(p.info_text, "md 1.x L.Endian Raid 5 - Array Slot : 0");
}

TEST(MdCheck, ReadsTheEndSuperblocksOnlyWhereTheyCanBe) {
  struct Case {
    u64 member_size;
    std::vector<u64> reads;  // offsets read, from the member's start
  };
  // Reads are expected in the order 1.1, 1.2, 0.90, 1.0. At 65536 bytes the 0.90 place is offset
  // 0, so that offset is read twice, and the 1.0 place is 65536 - 8192 = 57344.
  const Case cases[] = {
      {MEMBER, {0, 4096, 983040, 1040384}},
      {8192, {0, 4096}},  // no 1.0 try, and 16 sectors hold no 0.90 place
      {65536, {0, 4096, 0, 57344}},
  };
  for (const Case& c : cases) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 4 * MEMBER));
    partition_record p = fstest::fresh_partition(MEMBER, c.member_size);
    EXPECT_EQ(check_MD(disk, &p, 0), 1);
    std::vector<u64> reads;
    // Offsets become relative to the member. A read before its start would wrap to a huge number
    // and fail the comparison.
    for (const auto& [offset, count] : kvtest::memory_disk_state(disk).reads) reads.push_back(offset - MEMBER);
    EXPECT_EQ(reads, c.reads) << c.member_size;
  }
}

TEST(MdCheck, RefusesOtherMajorVersionsAndMisplacedSuperblocks) {
  Bytes v2 = superblock_1x(false, 0);
  put_le32(&v2[4], 2);
  // A 1.x superblock at 4 KiB that claims to lie elsewhere is not the member's 1.2 superblock.
  const Bytes misplaced = superblock_1x(false, 16);
  for (const auto& [sb, at] : {std::pair{v2, u64{0}}, std::pair{misplaced, u64{4096}}}) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(member_with(sb, at), 512));
    partition_record p = fstest::fresh_partition(0, MEMBER);
    EXPECT_EQ(check_MD(disk, &p, 0), 1);
    // A refusal must leave the partition type unset.
    EXPECT_EQ(p.upart_type, UP_UNK);
  }
}

TEST(MdLocate, FindsTheEndSuperblockOfAWholeDisk) {
  const u64 disk_size = 3 * MEMBER + 4096 * 3;  // not a multiple of 64 KiB
  // With disk_size 3158016 this is 3149824, or sector 6152, where the search has to find a 1.x
  // superblock.
  const u64 at = disk_size / 4096 * 4096 - 8192;
  struct Case {
    const char* name;
    u64 own_sector;
    int result;
    u64 start;
  };
  // The member's start is at - 512 * own_sector: sector 4104 gives 1 MiB, while 6153 would give
  // -512. In the last case the product exceeds 64 bits; wrapped, it would put the start at at +
  // 512, which looks plausible. Refused cases keep the initial offset 0.
  const Case cases[] = {
      {"member is the disk", at / 512, 0, 0},
      {"member starts 1 MiB in", (at - MEMBER) / 512, 0, MEMBER},
      {"member would start before the disk", at / 512 + 1, 1, 0},
      {"huge own offset", ~u64{0} / 256, 1, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes(disk_size);
    const Bytes sb = superblock_1x(false, c.own_sector);
    std::copy(sb.begin(), sb.end(), bytes.begin() + static_cast<long>(at));
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512));
    partition_record p = fstest::fresh_partition(0, disk_size);
    EXPECT_EQ(locate_md_superblock(disk, &p, 0), c.result) << c.name;
    EXPECT_EQ(p.part_offset, c.start) << c.name;
  }
  Bytes bytes(disk_size);
  // The disk has 6168 sectors, rounded down to 6144, less 128: the 0.90 superblock goes to sector
  // 6016.
  const u64 s0 = (disk_size / 512) / 128 * 128 - 128;
  const Bytes sb = superblock_090(false);
  std::copy(sb.begin(), sb.end(), bytes.begin() + static_cast<long>(512 * s0));
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), 512));
  partition_record p = fstest::fresh_partition(0, disk_size);
  ASSERT_EQ(locate_md_superblock(disk, &p, 0), 0);
  EXPECT_EQ(p.upart_type, UP_MD);
  EXPECT_EQ(p.part_offset, 0u);
}

}  // namespace
