// Every recogniser whose file system a Debian tool can make, run on that tool's image: the
// partition check (through the member table, as the schemes reach it), the builder the
// partition search calls, and the refusals of a zeroed partition and of a short read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/recognisers.h"
#include "engine/fs/search/search_probes.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

constexpr u64 KiB = 1024;
constexpr u64 MiB = 1024 * KiB;

// The search's steps for one format at a candidate: its test where the builder does not
// repeat it, then the builder, on the bytes read at the format's displacement.
using search_builder = int (*)(disk_record* disk, const u8* buffer, partition_record* partition);

struct FixtureCase {
  const char* name;
  const char* image;
  u32 sector_size;
  int type;
  const char* label;
  const char* info;
  u32 blocksize;
  u64 displacement;  // where the check and the search read, and how much
  u32 read_bytes;
  search_builder build;
  u64 built_size;  // what the builder gives the partition
};

int build_fat(disk_record* d, const u8* b, partition_record* p) { return recover_FAT(b, p, d, 0, 0, 0); }
int build_ntfs(disk_record* d, const u8* b, partition_record* p) {
  return verify_ntfs_boot_sector(d, b, p, 0, 0) == 0 ? build_ntfs_partition(d, b, p, 0, 0) : 1;
}
int build_exfat(disk_record* d, const u8* b, partition_record* p) { return build_exfat_partition(d, b, p); }
int build_xfs(disk_record* d, const u8* b, partition_record* p) {
  return verify_xfs_superblock(d, b, p, 0, 0) == 0 ? recover_xfs(p, 0, b, 0) : 1;
}
int build_btrfs(disk_record* d, const u8* b, partition_record* p) { return recover_btrfs(d, b, p, 0, 0); }
int build_jfs(disk_record* d, const u8* b, partition_record* p) {
  return verify_jfs_superblock(d, b, p, 0, 0) == 0 ? recover_JFS(d, b, p, 0) : 1;
}
int build_reiserfs(disk_record* d, const u8* b, partition_record* p) { return recover_rfs(0, d, b, p, 0); }
int build_gfs2(disk_record* d, const u8* b, partition_record* p) { return build_gfs2_partition(d, b, p, 0, 0); }
int build_swap(disk_record*, const u8* b, partition_record* p) { return build_swap_partition(b, p); }
// The cramfs test leaves the magic to its caller, as the search tests it first.
int build_cramfs(disk_record* d, const u8* b, partition_record* p) {
  if (le32(b) != 0x28CD3D45 || verify_cramfs_superblock(d, b, p, 0, 0) != 0) return 1;
  return recover_cramfs(0, p, b, 0);
}
int build_luks(disk_record* d, const u8* b, partition_record* p) {
  return verify_luks_header(d, b, p, 0) == 0 ? build_luks_partition(p, b, d, 0) : 1;
}
int build_hfs(disk_record* d, const u8* b, partition_record* p) {
  return verify_hfs_mdb(d, b, p, 0, 0) == 0 ? build_hfs_partition(p, d, b, 0, 0) : 1;
}
int build_ufs(disk_record* d, const u8* b, partition_record* p) {
  return verify_ufs_superblock(d, b, p, 0) == 0 ? recover_ufs(b, p, 0, 0) : 1;
}
int build_iso(disk_record*, const u8* b, partition_record* p) { return recognise_iso9660(b, p); }

// Expected values are those the making tools report (sizes given to them, labels, cluster
// and block sizes) except where the rule differs from the tool's view; those rows say why.
const FixtureCase cases[] = {
    {"fat12_512", "fat12_512.img", 512, UP_FAT12, "FATTWELVE", "FAT12, blocksize=2048", 2048, 0, 1536,
     build_fat, 2 * MiB},
    {"fat16_512", "fat16_512.img", 512, UP_FAT16, "FATSIXTEEN", "FAT16, blocksize=2048", 2048, 0, 1536,
     build_fat, 20 * MiB},
    // FAT32 volumes get no label from their boot sector.
    {"fat32_512", "fat32_512.img", 512, UP_FAT32, "", "FAT32, blocksize=512", 512, 0, 1536, build_fat,
     40 * MiB},
    {"fat12_4096", "fat12_4096.img", 4096, UP_FAT12, "FAT12K", "FAT12, blocksize=16384", 16384, 0, 12288,
     build_fat, 4 * MiB},
    {"fat16_4096", "fat16_4096.img", 4096, UP_FAT16, "FAT16K", "FAT16, blocksize=4096", 4096, 0, 12288,
     build_fat, 40 * MiB},
    // mkfs.fat leaves the image's last 24 sectors out of the volume (74976 sectors in the boot sector).
    {"fat32_4096", "fat32_4096.img", 4096, UP_FAT32, "", "FAT32, blocksize=4096", 4096, 0, 12288, build_fat,
     74976 * 4096},
    {"ntfs_512", "ntfs_512.img", 512, UP_NTFS, "NTFS512", "NTFS, blocksize=512", 512, 0, 512, build_ntfs,
     16 * MiB},
    {"ntfs_4096", "ntfs_4096.img", 512, UP_NTFS, "NTFS4096", "NTFS, blocksize=4096", 4096, 0, 512,
     build_ntfs, 16 * MiB},
    {"ntfs_65536", "ntfs_65536.img", 4096, UP_NTFS, "NTFS65536", "NTFS, blocksize=65536", 65536, 0, 512,
     build_ntfs, 16 * MiB},
    // Clusters above 64 KiB: the sectors-per-cluster byte holds 256 - log2(sectors).
    {"ntfs_131072", "ntfs_131072.img", 512, UP_NTFS, "NTFS131072", "NTFS, blocksize=131072", 131072, 0, 512,
     build_ntfs, 16 * MiB},
    {"ntfs_2097152", "ntfs_2097152.img", 512, UP_NTFS, "NTFS2097152", "NTFS, blocksize=2097152", 2097152, 0, 512,
     build_ntfs, 64 * MiB},
    {"exfat", "exfat.img", 512, UP_EXFAT, "", "exFAT", 0, 0, 512, build_exfat, 8 * MiB},
    // A version-5 superblock is logged as unknown and typed as the newest kind the rule names.
    {"xfs", "xfs.img", 512, UP_XFS4, "xfslabel", "XFS 6.2+ - bitmap version blocksize=4096", 4096, 0, 512,
     build_xfs, 16 * MiB},
    {"btrfs", "btrfs.img", 512, UP_BTRFS, "btrfslabel", "btrfs blocksize=4096", 4096, 64 * KiB, 4096,
     build_btrfs, 16 * MiB},
    {"jfs", "jfs.img", 512, UP_JFS, "jfslabel", "JFS 1, blocksize=4096", 4096, 32 * KiB, 512, build_jfs,
     16 * MiB},
    // A journal of 513 blocks is not the standard one, so the 3.6 volume has the "ReIsEr3Fs" magic.
    {"reiserfs", "reiserfs.img", 512, UP_RFS3, "rfslabel", "ReiserFS 3.6 with non standard journal blocksize=4096",
     4096, 64 * KiB, 4608, build_reiserfs, 40 * MiB},
    // The GFS2 builder only marks the place: one sector.
    {"gfs2", "gfs2.img", 512, UP_GFS2, "", "", 0, 64 * KiB, 512, build_gfs2, 512},
    // Version-2 swap: (last page - 1) pages, two pages short of what mkswap wrote.
    {"swap", "swap.img", 512, UP_LINSWAP2, "", "SWAP2 version 1, pagesize=4096", 4096, 0, 8192, build_swap,
     4 * MiB - 8 * KiB},
    {"cramfs", "cramfs.img", 512, UP_CRAMFS, "cramlabel", "cramfs", 0, 0, 512, build_cramfs, 4096},
    // LUKS 1: the size is the payload offset, where cryptsetup put the encrypted data.
    {"luks1", "luks1.img", 512, UP_LUKS, "", "LUKS 1", 0, 0, 512, build_luks, 2 * MiB},
    // On a disk of 4 KiB sectors the payload offset still counts 512-byte units.
    {"luks1_4096", "luks1.img", 4096, UP_LUKS, "", "LUKS 1", 0, 0, 512, build_luks, 2 * MiB},
    // LUKS 2: no payload offset in the binary header, so the size stays unknown.
    {"luks2", "luks2.img", 512, UP_LUKS, "", "LUKS 2", 0, 0, 512, build_luks, 0},
    {"hfs", "hfs.img", 512, UP_HFS, "HfsLabel", "HFS blocksize=512", 512, 1 * KiB, 512, build_hfs, 4 * MiB},
    {"ufs1_le", "ufs1_le.img", 512, UP_UFS_LE, "", "UFS1 blocksize=1024", 1024, 8 * KiB, 2048, build_ufs,
     4 * MiB},
    {"ufs1_be", "ufs1_be.img", 512, UP_UFS, "", "UFS1 blocksize=1024", 1024, 8 * KiB, 2048, build_ufs,
     4 * MiB},
    // Debian's makefs writes the UFS2 superblock at 8 KiB too.
    {"ufs2_le", "ufs2_le.img", 512, UP_UFS2_LE, "", "UFS2 blocksize=1024", 1024, 8 * KiB, 2048, build_ufs, 4 * MiB},
    {"ufs2_be", "ufs2_be.img", 512, UP_UFS2, "", "UFS2 blocksize=1024", 1024, 8 * KiB, 2048, build_ufs, 4 * MiB},
    {"iso9660", "iso9660.iso", 512, UP_ISO, "ISOLABEL", "ISO9660 blocksize=2048", 2048, 32 * KiB, 2048,
     build_iso, 378880},
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

class RecogniserFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  std::string image() const { return kvtest::fixture_path(std::string("fs/") + GetParam().image); }
  u64 image_size() const {
    kvtest::DiskGuard disk(fstest::open_image_disk(image(), GetParam().sector_size));
    return disk->disk_size;
  }
};

TEST_P(RecogniserFixture, PartitionCheckRecognisesAndDescribes) {
  const FixtureCase& c = GetParam();
  kvtest::DiskGuard disk(fstest::open_image_disk(image(), c.sector_size));
  ASSERT_NE(disk.disk, nullptr) << image();
  const recogniser_member* member = recogniser_for_type(c.type);
  ASSERT_NE(member, nullptr);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  ASSERT_EQ(member->check(disk, &partition, 0), 0);
  EXPECT_EQ(partition.upart_type, c.type);
  EXPECT_STREQ(partition.volume_label, c.label);
  EXPECT_STREQ(partition.info_text, c.info);
  EXPECT_EQ(partition.blocksize, c.blocksize);
  EXPECT_EQ(partition.part_offset, 0u);
}

TEST_P(RecogniserFixture, SearchBuilderGivesTheVolumeSize) {
  const FixtureCase& c = GetParam();
  kvtest::DiskGuard disk(fstest::open_image_disk(image(), c.sector_size));
  ASSERT_NE(disk.disk, nullptr);
  std::vector<u8> buffer = fstest::read_image_bytes(image(), c.displacement, c.read_bytes);
  buffer.resize(8192);
  partition_record partition = fstest::fresh_partition();
  ASSERT_EQ(c.build(disk, buffer.data(), &partition), 0);
  EXPECT_EQ(partition.upart_type, c.type);
  EXPECT_EQ(partition.part_size, c.built_size);
  EXPECT_EQ(partition.part_offset, 0u);
}

// The walk runs no probe where the cheap look at the signature bytes rules the location out: it
// must let through the first bytes of every volume a probe recognises.
TEST_P(RecogniserFixture, SignatureLookLetsTheVolumeThrough) {
  const FixtureCase& c = GetParam();
  if (c.type == UP_GFS2 || c.type == UP_ISO) GTEST_SKIP() << "no probe of the walk looks for it";
  const u32 count = static_cast<u32>(std::min<u64>(image_size(), SEARCH_SPAN_BYTES));
  std::vector<u8> bytes = fstest::read_image_bytes(image(), 0, count);
  bytes.resize(SEARCH_SPAN_BYTES);
  EXPECT_TRUE(search_signatures_possible(bytes.data(), true));
}

TEST_P(RecogniserFixture, ZeroedPartitionIsRefusedAndKeepsItsType) {
  const FixtureCase& c = GetParam();
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, c.sector_size, image_size()));
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  partition.upart_type = UP_EXT4;
  EXPECT_EQ(recogniser_for_type(c.type)->check(disk, &partition, 0), 1);
  EXPECT_EQ(partition.upart_type, UP_EXT4);
  std::vector<u8> zeros(8192);
  partition_record built = fstest::fresh_partition();
  EXPECT_EQ(c.build(disk, zeros.data(), &built), 1);
  EXPECT_EQ(built.part_size, 0u);
}

TEST_P(RecogniserFixture, ShortReadIsNotRecognised) {
  const FixtureCase& c = GetParam();
  kvtest::DiskGuard disk(fstest::open_image_disk(image(), c.sector_size, c.displacement + c.read_bytes - 1));
  partition_record partition = fstest::fresh_partition(0, 0);
  EXPECT_EQ(recogniser_for_type(c.type)->check(disk, &partition, 0), 1);
}

// partx lists the FreeBSD slice of bsd_slice.img as its partition 1: the partition that the
// search builds from the disklabel in the slice's sector 1 is that slice.
TEST(BsdSliceFixture, BuiltPartitionIsTheSliceThatPartxLists) {
  std::ifstream listing(kvtest::fixture_path("fs/bsd_slice.partx"));
  u64 number = 0, start = 0, sectors = 0;
  ASSERT_TRUE(listing >> number >> start >> sectors);
  ASSERT_EQ(number, 1u);
  const std::string image = kvtest::fixture_path("fs/bsd_slice.img");
  kvtest::DiskGuard disk(fstest::open_image_disk(image, 512));
  ASSERT_NE(disk.disk, nullptr);
  std::vector<u8> label = fstest::read_image_bytes(image, start * 512 + 512, 512);
  partition_record partition = fstest::fresh_partition(start * 512);
  ASSERT_EQ(build_bsd_partition(label.data(), disk, &partition, 0, 0), 0);
  EXPECT_EQ(partition.upart_type, UP_FREEBSD);
  EXPECT_EQ(partition.part_offset, start * 512);
  EXPECT_EQ(partition.part_size, sectors * 512);
}

INSTANTIATE_TEST_SUITE_P(Images, RecogniserFixture, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.name; });

}  // namespace
