// Linux formats on byte-built superblocks: the reject rules of each test, the kinds and texts
// the descriptions choose, and LVM and LVM2, which no Debian tool writes to a plain file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/type_guids.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

using kvtest::contains;

using kvtest::disk_with;

// The defaults form a block that passes the 3.x rules, so a test changes just the field it is
// about. Offsets 0 and 4 hold the total and free block counts, 44 the block size, 46 and 48 the
// object-id maximum and current value, and 50 the unmount state.
Bytes reiserfs3(const char* magic, u16 block_size = 4096, u16 state = 1) {
  Bytes b(4608);
  put_le32(&b[0], 10240);
  put_le32(&b[4], 9000);
  put_le16(&b[44], block_size);
  put_le16(&b[46], 972);
  put_le16(&b[48], 100);
  put_le16(&b[50], state);
  std::memcpy(&b[52], magic, std::strlen(magic) + 1);
  put_le16(&b[72], 2);
  std::memcpy(&b[100], "rootfs", 6);
  return b;
}

TEST(ReiserFs, KindFromTheMagicAndTheRules) {
  struct Case {
    const char* name;
    Bytes b;
    int result;
    // The refused 1 KiB and bad-state cases still expect UP_RFS2, so a caller cannot take a set
    // type as a sign of success; it has to look at the result.
    int type;  // written as soon as the magic matches
    const char* info;
  };
  const Case cases[] = {
      {"3.5", reiserfs3("ReIsErFs"), 0, UP_RFS, "ReiserFS 3.5 with standard journal blocksize=4096"},
      {"3.6", reiserfs3("ReIsEr2Fs"), 0, UP_RFS2, "ReiserFS 3.6 with standard journal blocksize=4096"},
      {"3.6 needing recovery", reiserfs3("ReIsEr2Fs", 4096, 2), 0, UP_RFS2,
       "ReiserFS 3.6 with standard journal blocksize=4096, need recovery"},
      {"3.6 with 1 KiB blocks", reiserfs3("ReIsEr2Fs", 1024), 1, UP_RFS2, nullptr},
      {"bad unmount state", reiserfs3("ReIsEr2Fs", 4096, 3), 1, UP_RFS2, nullptr},
      {"magic without its zero", reiserfs3("ReIsEr2FsX"), 1, UP_UNK, nullptr},
  };
  for (const Case& c : cases) {
    // 65536 is where probe_reiserfs reads, so the block has to be placed there and not at the
    // start of the disk.
    kvtest::DiskGuard disk = disk_with(c.b, 65536);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(probe_reiserfs(disk, &p, 0), c.result) << c.name;
    EXPECT_EQ(p.upart_type, c.type) << c.name;
    // A null text marks a refused case, for which the contents of info_text are left open.
    if (c.info) { EXPECT_STREQ(p.info_text, c.info) << c.name; }
  }
}

TEST(ReiserFs, RulesOfTheThreeXTest) {
  struct Case {
    const char* name;
    void (*mutate)(Bytes& b);
  };
  // Each change breaks one rule. The case with 99 blocks also clears the free count, because the
  // default of 9000 free would break the free-above-count rule as well and hide which one refused.
  // In the same way 971 is odd but still above the current value of 100.
  const Case cases[] = {
      {"free above count", [](Bytes& b) { put_le32(&b[4], 20000); }},
      {"fewer than 100 blocks", [](Bytes& b) { put_le32(&b[0], 99); put_le32(&b[4], 0); }},
      {"odd object-id maximum", [](Bytes& b) { put_le16(&b[46], 971); }},
      {"current above maximum", [](Bytes& b) { put_le16(&b[48], 1000); }},
  };
  for (const Case& c : cases) {
    Bytes b = reiserfs3("ReIsEr2Fs");
    c.mutate(b);
    partition_record p = fstest::fresh_partition();
    // The disk may be null because verbosity and dump are both 0.
    EXPECT_EQ(verify_reiserfs3_superblock(nullptr, b.data(), &p, 0, 0), 1) << c.name;
  }
}

TEST(ReiserFs, VersionFourUsesItsFormatSuperblock) {
  Bytes b(4608);
  std::memcpy(&b[0], "ReIsEr4", 8);
  put_le16(&b[18], 4096);
  // Sixteen different byte values make a shifted or reordered copy of the identifier show up in
  // the comparison below.
  for (int i = 0; i < 16; ++i) b[20 + i] = static_cast<u8>(i + 1);
  // The block count sits in the format superblock, 4096 bytes into the block, while the block size
  // at offset 18 belongs to the first one. The builder has to combine them: 2560 x 4096 = 10485760
  // bytes.
  put_le64(&b[4096], 2560);
  kvtest::DiskGuard disk = disk_with(b, 65536);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_reiserfs(disk, &p, 0), 0);
  EXPECT_EQ(p.upart_type, UP_RFS4);
  EXPECT_STREQ(p.info_text, "ReiserFS 4 blocksize=4096");
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(recover_rfs(0, disk, b.data(), &built, 0), 0);
  EXPECT_EQ(built.part_size, 2560u * 4096);
  EXPECT_EQ(0, std::memcmp(built.unique_guid, &b[20], 16));
  // With 8192-byte blocks the builder must refuse, yet UP_RFS4 is expected in the record: the
  // magic is enough to set the type.
  put_le16(&b[18], 8192);
  partition_record refused = fstest::fresh_partition();
  EXPECT_EQ(recover_rfs(0, disk, b.data(), &refused, 0), 1);
  EXPECT_EQ(refused.upart_type, UP_RFS4);
}

TEST(Xfs, VersionNibbleChoosesTheKind) {
  struct Case {
    u16 version;
    int type;
    const char* info;
  };
  // The low four bits of the version select the kind and the higher bits are flags: 0x1002 counts
  // as 2 and 0x30A4 as 4. 0xB4A5 counts as 5, which gets the same kind and text as 4 and differs
  // just in the logged message.
  const Case cases[] = {{0x0001, UP_XFS, "XFS <=6.1 blocksize=4096"},
                        {0x1002, UP_XFS2, "XFS 6.2 - attributes blocksize=4096"},
                        {0x0003, UP_XFS3, "XFS 6.2 - new inode version blocksize=4096"},
                        {0x30A4, UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096"},
                        {0xB4A5, UP_XFS4, "XFS 6.2+ - bitmap version blocksize=4096"}};
  for (const Case& c : cases) {
    Bytes b(512);
    std::memcpy(&b[0], "XFSB", 4);
    put_be32(&b[4], 4096);
    put_be64(&b[8], 1000);
    put_be16(&b[100], c.version);
    // Twelve characters fill the name field, 108 to 119, with no room for a terminator, so the
    // label has to end by the field's length.
    std::memcpy(&b[108], "twelve chars", 12);
    kvtest::DiskGuard disk = disk_with(b, 0);
    // The capture has to exist before the probe runs, and a new one for each case keeps messages
    // of an earlier version out.
    fstest::LogCapture log;
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(probe_xfs(disk, &p, 0), 0);
    EXPECT_EQ(p.upart_type, c.type);
    EXPECT_STREQ(p.info_text, c.info);
    EXPECT_STREQ(p.volume_label, "twelve chars");
    // Comparing two truth values checks both directions: the message must appear for version 5 and
    // must be absent for the others.
    EXPECT_EQ(contains(log.text(), "Unknown XFS version 5\n"), (c.version & 0xF) == 5);
  }
}

TEST(Btrfs, MirrorCopyIsMarkedAndZeroSectorSizeRefused) {
  Bytes b(4096);
  std::memcpy(&b[64], "_BHRfS_M", 8);
  // The 4096 in the expected text comes from this field, and the last check of the test clears it
  // to get a refusal.
  put_le32(&b[233], 4096);
  put_le64(&b[209], 1 << 30);
  std::memcpy(&b[299], "mirror", 6);
  struct Case {
    u64 own_position;
    u64 partition_at;
    const char* info;
  };
  // The position is from the volume's start, wherever the volume lies on the disk.
  for (const Case c : {Case{65536, 0, "btrfs blocksize=4096"}, Case{65536, 1 << 20, "btrfs blocksize=4096"},
                       Case{67108864, 0, "btrfs blocksize=4096 Backup superblock"}}) {
    // The superblock states its own position. 65536 is the main copy, also when the partition
    // starts at 1 MiB, and 67108864 is the mirror 64 MiB in; comparing with the position on the
    // disk would wrongly mark the second case as a backup.
    put_le64(&b[48], c.own_position);
    partition_record p = fstest::fresh_partition(c.partition_at);
    ASSERT_EQ(verify_btrfs_superblock(nullptr, b.data(), &p, 0, 0), 0);
    describe_btrfs_volume(&p, b.data());
    EXPECT_STREQ(p.info_text, c.info) << c.own_position;
    EXPECT_STREQ(p.volume_label, "mirror");
  }
  put_le32(&b[233], 0);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(verify_btrfs_superblock(nullptr, b.data(), &p, 0, 0), 1);
}

TEST(LinuxSwap, SignaturePlaceAndVersionChooseKindAndSize) {
  struct Case {
    const char* name;
    unsigned signature_at;
    const char* signature;
    u8 version[4];
    // The version bytes reveal the byte order: 1, 0, 0, 0 is little-endian and 0, 0, 0, 1
    // big-endian. The latter expects UP_LINSWAP2_8K, the former UP_LINSWAP2_8KBE at the same
    // signature place.
    u32 last_page;  // in the version's byte order
    int type;
    const char* info;
    u64 size;
  };
  const Case cases[] = {
      {"v2 4K", 4086, "SWAPSPACE2", {1, 0, 0, 0}, 1000, UP_LINSWAP2, "SWAP2 version 1, pagesize=4096", 999u * 4096},
      {"v2 8K little", 8182, "SWAPSPACE2", {1, 0, 0, 0}, 100, UP_LINSWAP2_8KBE, "SWAP2 version 1, pagesize=8192",
       99u * 8192},
      {"v2 8K big", 8182, "SWAPSPACE2", {0, 0, 0, 1}, 100, UP_LINSWAP2_8K, "SWAP2 version 1, pagesize=8192",
       99u * 8192},
      {"v2 empty", 4086, "SWAPSPACE2", {1, 0, 0, 0}, 0, UP_LINSWAP2, "SWAP2 version 1, pagesize=4096", 4096},
  };
  for (const Case& c : cases) {
    Bytes b(8192);
    // The signature ends exactly at the end of its page: 4086 + 10 = 4096 and 8182 + 10 = 8192. In
    // the second case a terminator would land past the buffer, so ten bytes are copied and no
    // more.
    std::memcpy(&b[c.signature_at], c.signature, 10);
    std::memcpy(&b[1024], c.version, 4);
    // The page number has to be written in the same byte order as the version, or the expected
    // size would not come out.
    if (c.type == UP_LINSWAP2_8K)
      put_be32(&b[1028], c.last_page);
    else
      put_le32(&b[1028], c.last_page);
    kvtest::DiskGuard disk = disk_with(b, 0);
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(probe_linux_swap(disk, &p, 0), 0) << c.name;
    EXPECT_EQ(p.upart_type, c.type) << c.name;
    EXPECT_STREQ(p.info_text, c.info) << c.name;
    // The builder gets the raw bytes and a fresh record, so nothing the probe found can help it.
    // With a last page of 0 it must still answer one page, 4096 bytes, and not a count that
    // wrapped below zero.
    partition_record built = fstest::fresh_partition();
    ASSERT_EQ(build_swap_partition(b.data(), &built), 0);
    EXPECT_EQ(built.part_size, c.size) << c.name;
    EXPECT_EQ(built.type_i386, 0x82u);
    EXPECT_EQ(0, std::memcmp(built.type_guid, guid_linux_swap, 16));
  }
}

TEST(LinuxSwap, VersionOneSizeComesFromThePageBitmap) {
  struct Case {
    unsigned signature_at;
    std::size_t last_byte;
    u8 value;
    u64 size;
  };
  const Case cases[] = {
      {4086, 10, 0x01, 81u * 4096},   // (8 x 10 + 0 + 1) pages
      {4086, 10, 0x80, 88u * 4096},   // highest bit 7
      {8182, 5000, 0x02, (8u * 5000 + 2) * 8192},
      {4086, 0, 0x00, 4096},          // no usable page: the header page alone
  };
  for (const Case& c : cases) {
    Bytes b(8192);
    std::memcpy(&b[c.signature_at], "SWAP-SPACE", 10);
    // All lower bytes are set so that the highest set bit lies in last_byte. For byte 5000 with
    // 0x02 that is bit 1, hence 8 x 5000 + 1 + 1 = 40002 pages of 8192 bytes. The fill stops at
    // byte 4999, well short of the signature at 8182.
    for (std::size_t i = 0; i < c.last_byte; ++i) b[i] = 0xFF;
    b[c.last_byte] = c.value;
    partition_record p = fstest::fresh_partition();
    ASSERT_EQ(build_swap_partition(b.data(), &p), 0);
    EXPECT_EQ(p.upart_type, c.signature_at == 4086 ? UP_LINSWAP : UP_LINSWAP_8K);
    EXPECT_EQ(p.part_size, c.size) << c.last_byte;
  }
}

TEST(Luks, InfoTextSaysWhetherTheSizeIsKnown) {
  Bytes b(512);
  std::memcpy(&b[0], "LUKS\xBA\xBE", 6);
  put_be16(&b[6], 1);
  put_be32(&b[104], 4096);
  std::memcpy(&b[168], "0123456789abcdef-and-more", 25);
  kvtest::DiskGuard disk = disk_with(b, 0);
  // A record that already has a size gets the plain text. The fresh one below has none, so its
  // text says that the data size is unknown.
  partition_record sized = fstest::fresh_partition(0, 1 << 20);
  ASSERT_EQ(probe_luks(disk, &sized, 0), 0);
  EXPECT_STREQ(sized.info_text, "LUKS 1");
  partition_record found = fstest::fresh_partition();
  ASSERT_EQ(verify_luks_header(disk, b.data(), &found, 0), 0);
  ASSERT_EQ(build_luks_partition(&found, b.data(), disk, 0), 0);
  EXPECT_STREQ(found.info_text, "LUKS 1 (Data size unknown)");
  // The 4096 at offset 104 is the start of the encrypted data in 512-byte sectors, so the size
  // found is that of the header area: 2097152 bytes.
  EXPECT_EQ(found.part_size, 4096u * 512);
  // The identifier is longer text, and just its first 16 characters go into unique_guid.
  EXPECT_EQ(0, std::memcmp(found.unique_guid, "0123456789abcdef", 16));
  // Null pointers are allowed here even with the dump asked for, so the test has to check them
  // before it logs or writes the type.
  EXPECT_EQ(verify_luks_header(nullptr, b.data(), nullptr, 1), 0);
}

// A header that passes the LVM rules, with some values right at a limit: the area of 4000 bytes
// given at offset 40 holds exactly the 1000 extents at 456, 4 bytes for each. Sizes are in
// sectors, such as the 204800 at 444.
Bytes lvm1() {
  Bytes b(1024);
  b[0] = 'H';
  b[1] = 'M';
  put_le16(&b[2], 1);
  put_le32(&b[40], 4000);
  std::memcpy(&b[44], "pv-uuid-0123456789abcdefghijkl", 30);
  std::memcpy(&b[172], "vg00", 4);
  put_le32(&b[436], 1);
  put_le32(&b[440], 2);
  put_le32(&b[444], 204800);
  put_le32(&b[448], 3);
  put_le32(&b[452], 8192);
  put_le32(&b[456], 1000);
  put_le32(&b[460], 500);
  return b;
}

TEST(Lvm, RecognisedAndBuilt) {
  const Bytes b = lvm1();
  kvtest::DiskGuard disk = disk_with(b, 0);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_lvm(disk, &p, 0), 0);
  EXPECT_EQ(p.upart_type, UP_LVM);
  EXPECT_STREQ(p.info_text, "LVM");
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(build_lvm_partition(disk, &built, b.data(), 0), 0);
  // 204800 sectors of 512 bytes are 104857600 bytes.
  EXPECT_EQ(built.part_size, 204800u * 512);
  EXPECT_EQ(built.type_i386, 0x8Eu);
  EXPECT_EQ(built.type_sun, 0x8Eu);
  EXPECT_EQ(0, std::memcmp(built.type_guid, guid_linux_lvm, 16));
  EXPECT_EQ(0, std::memcmp(built.unique_guid, "pv-uuid-01234567", 16));
}

TEST(Lvm, EachRuleRefuses) {
  struct Case {
    const char* name;
    void (*mutate)(Bytes& b);
  };
  // The three extent-size cases aim at different rules: 8200 is large enough but leaves 8 when
  // divided by 16, and 0x2000010 is a multiple of 16 and so fails on the upper limit alone.
  const Case cases[] = {
      {"version 3", [](Bytes& b) { put_le16(&b[2], 3); }},
      {"PV too large", [](Bytes& b) { put_le32(&b[444], 0x80000001); }},
      {"status 2", [](Bytes& b) { put_le32(&b[436], 2); }},
      {"allocatable 1", [](Bytes& b) { put_le32(&b[440], 1); }},
      {"257 volumes", [](Bytes& b) { put_le32(&b[448], 257); }},
      {"65-character group name", [](Bytes& b) { std::memset(&b[172], 'v', 65); }},
      {"extent size 8", [](Bytes& b) { put_le32(&b[452], 8); }},
      {"extent size not a multiple of 16", [](Bytes& b) { put_le32(&b[452], 8200); }},
      {"extent size too large", [](Bytes& b) { put_le32(&b[452], 0x2000010); }},
      {"more extents than the area holds", [](Bytes& b) { put_le32(&b[456], 1001); }},
      {"more allocated than total", [](Bytes& b) { put_le32(&b[460], 1001); }},
  };
  for (const Case& c : cases) {
    Bytes b = lvm1();
    c.mutate(b);
    kvtest::DiskGuard disk = disk_with(b, 0);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(probe_lvm(disk, &p, 0), 1) << c.name;
    // The builder has to refuse the same header by itself, whatever the probe said before.
    EXPECT_EQ(build_lvm_partition(disk, &p, b.data(), 0), 1) << c.name;
  }
  // 64 characters must pass where 65 were refused above, which pins the limit on the group name
  // from both sides.
  Bytes name64 = lvm1();
  std::memset(&name64[172], 'v', 64);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(verify_lvm_header(nullptr, name64.data(), &p, 0, 0), 0);
}

TEST(Lvm2, LabelGivesTheDeviceSize) {
  Bytes label(512);
  std::memcpy(&label[0], "LABELONE", 8);
  put_le32(&label[20], 32);
  std::memcpy(&label[24], "LVM2 001", 8);
  // Offset 20 says where the device header starts, here 32, and the size lies 32 bytes into that
  // header, after the identifier. The odd value 123456789 shows that it is in bytes and is not
  // rounded to sectors.
  put_le64(&label[32 + 32], 123456789);
  // On the disk the label lies in the second sector, but the builder is given a buffer that starts
  // at the label itself.
  kvtest::DiskGuard disk = disk_with(label, 512);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_lvm2(disk, &p, 0), 0);
  EXPECT_EQ(p.upart_type, UP_LVM2);
  EXPECT_STREQ(p.info_text, "LVM2");
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(build_lvm2_partition(0, label.data(), disk, &built, 0), 0);
  EXPECT_EQ(built.part_size, 123456789u);
  EXPECT_EQ(0, std::memcmp(built.type_guid, guid_linux_lvm, 16));
  // The header offset comes from the disk, so one that lies too far into the 512-byte label has to
  // be refused by the builder.
  put_le32(&label[20], 401);
  partition_record refused = fstest::fresh_partition();
  EXPECT_EQ(build_lvm2_partition(0, label.data(), disk, &refused, 0), 1);
}

TEST(Gfs2, MagicAndFormatBothNeeded) {
  Bytes b(512);
  put_be32(&b[0], 0x01161970);
  put_be32(&b[16], 100);
  kvtest::DiskGuard disk = disk_with(b, 65536);
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(probe_gfs2(disk, &p, 0), 0);
  // The magic stays in place, so the refusal can come from the value at 16 alone.
  put_be32(&b[16], 1801);
  partition_record refused = fstest::fresh_partition();
  EXPECT_EQ(verify_gfs2_superblock(disk, b.data(), &refused, 0, 0), 1);
}

TEST(Cramfs, PaddedSuperblockIsFoundFirst) {
  Bytes b(1024);
  // The first 512 bytes stay zero, so the superblock can be found just at the padded place and its
  // fields are read relative to 512.
  put_le32(&b[512], 0x28CD3D45);
  put_le32(&b[516], 8192);
  std::memcpy(&b[512 + 48], "Compressed ROMFS", 16);
  kvtest::DiskGuard disk = disk_with(b, 0);
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(probe_cramfs(disk, &p, 0), 0);
  // The 16-byte name fills its field: it is copied whole and terminated.
  EXPECT_STREQ(p.volume_label, "Compressed ROMFS");
  EXPECT_STREQ(p.info_text, "cramfs");
}

TEST(Jfs, VersionTwoHasNoPackName) {
  Bytes b(512);
  std::memcpy(&b[0], "JFS1", 4);
  put_le32(&b[4], 2);
  put_le32(&b[16], 4096);
  // The name is written on purpose: it lies where version 1 keeps its pack name, and the empty
  // label below proves that version 2 ignores it.
  std::memcpy(&b[101], "packname", 8);
  partition_record p = fstest::fresh_partition();
  // The test has to come first for the type, and with no dump it never touches the null disk.
  ASSERT_EQ(verify_jfs_superblock(nullptr, b.data(), &p, 0, 0), 0);
  describe_jfs_volume(&p, b.data());
  EXPECT_STREQ(p.info_text, "JFS 2, blocksize=4096");
  EXPECT_STREQ(p.volume_label, "");
}

}  // namespace
