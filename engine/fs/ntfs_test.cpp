// NTFS boot-sector test, builders (also from the backup sector), the MFT volume name and the
// raw attribute walk, on byte-built sectors and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/type_guids.h"
#include "testing/support/memory_disk.h"

namespace {

using Bytes = std::vector<u8>;

using kvtest::contains;

// The defaults describe a volume that exactly fills a 1 MiB disk of 512-byte sectors: 2047 sectors
// plus the backup boot sector after them make 2048 * 512 bytes. Clusters are 8 * 512 = 4096 bytes,
// so the MFT at cluster 4 starts at byte 16384.
struct BootFields {
  u16 bytes_per_sector = 512;
  u8 sectors_per_cluster = 8;
  u64 total_sectors = 2047;
  u64 mft_lcn = 4;
  s32 clusters_per_record = -10;  // 1024-byte records
};

// Bytes not set here stay zero, and the verifier needs that: the reserved sector, FAT count, root
// entry and old sector count fields must be 0 in an NTFS boot sector. A test that breaks one rule
// can therefore change one field and know that nothing else is wrong.
Bytes ntfs_boot(const BootFields& f) {
  Bytes b(512);
  b[0] = 0xEB;
  b[1] = 0x52;
  b[2] = 0x90;
  std::memcpy(&b[3], "NTFS    ", 8);
  put_le16(&b[11], f.bytes_per_sector);
  b[13] = f.sectors_per_cluster;
  b[21] = 0xF8;
  put_le16(&b[24], 63);
  put_le16(&b[26], 255);
  put_le64(&b[40], f.total_sectors);
  put_le64(&b[48], f.mft_lcn);
  put_le64(&b[56], 2);
  // The cast keeps the low byte of the signed count, so -10 is stored as 0xF6 and -128 as 0x80;
  // the reader has to take the byte as signed again.
  b[64] = static_cast<u8>(f.clusters_per_record);
  b[68] = 1;
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// An MFT record with resident attributes appended one after another.
struct MftRecord {
  Bytes bytes = Bytes(1024);
  // Offset of the end marker, which is also where the next attribute goes. It starts at 56, the
  // first-attribute offset that the constructor writes at byte 20, and the two must agree. Nothing
  // checks that an appended attribute still fits in the 1024 bytes.
  std::size_t next = 56;
  MftRecord() {
    std::memcpy(bytes.data(), "FILE", 4);
    put_le16(&bytes[20], 56);
    put_le32(&bytes[28], 1024);
    end();
  }
  void end() { put_le32(&bytes[next], 0xFFFFFFFF); }
  void resident(u32 type, const Bytes& value) {
    // Header of 24 bytes plus the value, rounded up to a multiple of 8 because attributes must
    // stay aligned. A 16-byte value gives 40; the 74-byte file name of a later test gives 98,
    // rounded to 104.
    const u32 length = static_cast<u32>((24 + value.size() + 7) / 8 * 8);
    // The type overwrites the end marker left by the previous call; end() puts a new one behind
    // this attribute.
    put_le32(&bytes[next], type);
    put_le16(&bytes[next + 4], static_cast<u16>(length));
    put_le32(&bytes[next + 16], static_cast<u32>(value.size()));
    put_le16(&bytes[next + 20], 24);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(next + 24));
    next += length;
    end();
  }
  // Appends a non-resident $DATA with a 64-byte header, its mapping pairs placed straight after
  // it. Rounding leaves zero bytes behind lists whose length is no multiple of 8, and a zero byte
  // ends a run list, so callers may leave out the terminator: 4 bytes of pairs make 68, rounded to
  // 72.
  void data_runs(const Bytes& pairs) {
    const u32 length = static_cast<u32>((64 + pairs.size() + 7) / 8 * 8);
    put_le32(&bytes[next], 0x80);
    put_le16(&bytes[next + 4], static_cast<u16>(length));
    bytes[next + 8] = 1;
    put_le16(&bytes[next + 32], 64);
    std::copy(pairs.begin(), pairs.end(), bytes.begin() + static_cast<long>(next + 64));
    next += length;
    end();
  }
};

Bytes utf16(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    // Low byte first, as NTFS stores names: U+0153 becomes 0x53, 0x01.
    out.push_back(static_cast<u8>(c));
    out.push_back(static_cast<u8>(c >> 8));
  }
  return out;
}

// A volume with its boot sector at 0 and MFT records 0 to 3 at the boot sector's MFT cluster.
Bytes volume_with_name(const BootFields& f, const std::u16string& name) {
  Bytes image(1 << 20);
  const Bytes boot = ntfs_boot(f);
  std::copy(boot.begin(), boot.end(), image.begin());
  // Multiplies the raw cluster byte, so this holds for fields that count sectors directly, up to
  // 128. With the defaults it is 4 * 8 * 512 = 16384.
  const std::size_t mft = f.mft_lcn * f.sectors_per_cluster * f.bytes_per_sector;
  for (int i = 0; i < 4; ++i) {
    MftRecord record;
    // Record 3 is $Volume, whose $VOLUME_NAME attribute has type 0x60. The other records stay
    // empty, so a label can come from nowhere else.
    if (i == 3) record.resident(0x60, utf16(name));
    std::copy(record.bytes.begin(), record.bytes.end(), image.begin() + static_cast<long>(mft + 1024 * i));
  }
  return image;
}

// Each case spoils a single field of a sector that is otherwise accepted. The verifier must return
// 1 and leave the partition's recognised type untouched.
TEST(NtfsBootSector, RefusesEachBrokenRule) {
  struct Case {
    const char* name;
    void (*mutate)(Bytes& b);
  };
  const Case cases[] = {
      {"no signature", [](Bytes& b) { b[511] = 0; }},
      {"reserved sectors", [](Bytes& b) { put_le16(&b[14], 1); }},
      {"FAT count", [](Bytes& b) { b[16] = 2; }},
      {"root entries", [](Bytes& b) { put_le16(&b[17], 16); }},
      {"16-bit sectors", [](Bytes& b) { put_le16(&b[19], 100); }},
      {"sectors per FAT", [](Bytes& b) { put_le16(&b[22], 1); }},
      {"32-bit sectors", [](Bytes& b) { put_le32(&b[32], 100); }},
      {"OEM name", [](Bytes& b) { b[3] = 'X'; }},
      {"no total", [](Bytes& b) { put_le64(&b[40], 0); }},
      {"0x53 sectors per cluster", [](Bytes& b) { b[13] = 0x53; }},
      {"0 sectors per cluster", [](Bytes& b) { b[13] = 0; }},
  };
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 1 << 20));
  for (const Case& c : cases) {
    Bytes b = ntfs_boot({});
    c.mutate(b);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(verify_ntfs_boot_sector(disk, b.data(), &p, 0, 0), 1) << c.name;
    EXPECT_EQ(p.upart_type, UP_UNK) << c.name;
  }
}

// The cluster byte counts sectors up to 128; above 64 KiB clusters it holds 256 - log2(sectors).
// Clusters beyond 2 MiB are no NTFS.
TEST(NtfsBootSector, ClusterByteCountsSectorsOrHoldsAShift) {
  struct Case {
    u8 field;
    u16 bytes_per_sector;
    u32 sectors;  // 0: refused
  };
  // The limit is on the cluster size in bytes, so the sector size decides too. 0xF4 is a shift of
  // 12: 4096 * 512 bytes is 2 MiB and passes, while 0xF3 gives 4 MiB and is refused. With
  // 4096-byte sectors 0xF7 already reaches 2 MiB and 0xF6 is too large. 0x81 and 0xC0 would be
  // shifts of 127 and 64, beyond the width of the result.
  const Case cases[] = {
      {1, 512, 1},        {128, 512, 128},   {0xFF, 512, 2},    {0xF8, 512, 256},  {0xF4, 512, 4096},
      {0xF7, 4096, 512},  {0xF6, 4096, 0},   {0xF3, 512, 0},    {0x81, 512, 0},    {0xC0, 512, 0},
      {128, 4096, 128},
  };
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 1 << 20));
  for (const Case& c : cases) {
    BootFields f;
    f.sectors_per_cluster = c.field;
    f.bytes_per_sector = c.bytes_per_sector;
    const Bytes b = ntfs_boot(f);
    EXPECT_EQ(ntfs_sectors_per_cluster(b.data()), c.sectors) << int{c.field};
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(verify_ntfs_boot_sector(disk, b.data(), &p, 0, 0), c.sectors != 0 ? 0 : 1) << int{c.field};
    if (c.sectors == 0) continue;
    describe_ntfs_volume(&p, b.data(), disk, 0);
    // The block size must come from the decoded sector count, not from the raw byte: 0xF8 means
    // 256 * 512 = 131072 bytes.
    EXPECT_EQ(p.blocksize, c.sectors * c.bytes_per_sector) << int{c.field};
  }
}

TEST(NtfsBootSector, SmallerSectorsThanTheDiskAreRemarkedAndSized) {
  // 512-byte NTFS sectors on a 4096-byte-sector disk: recognised, with the remark.
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 4096, u64{2} << 30));
  BootFields f;
  f.total_sectors = 2047999;
  const Bytes b = ntfs_boot(f);
  // Empties the text page, so that the warning found below was written by this call.
  text_buffer_reset();
  fstest::LogCapture log;
  partition_record p = fstest::fresh_partition();
  ASSERT_EQ(verify_ntfs_boot_sector(disk, b.data(), &p, 0, 0), 0);
  EXPECT_EQ(p.upart_type, UP_NTFS);
  EXPECT_TRUE(contains(fstest::text_page(), "Warning: number of bytes per sector mismatches 512 (NTFS) != 4096 (HD)"));
  EXPECT_TRUE(contains(log.text(), "Warning: number of bytes per sector mismatches 512 (NTFS) != 4096 (HD)"));
  partition_record built = fstest::fresh_partition();
  ASSERT_EQ(build_ntfs_partition(disk, b.data(), &built, 0, 0), 0);
  // 2047999 sectors plus the backup are 2048000, times the 512 bytes of the volume's own sector.
  // Using the disk's 4096 would make the size eight times too large.
  EXPECT_EQ(built.part_size, 1048576000u);
  EXPECT_EQ(built.type_i386, 0x07u);
  EXPECT_EQ(0, std::memcmp(built.type_guid, guid_basic_data, 16));
  EXPECT_EQ(built.boot_size, 512u);
}

TEST(NtfsBootSector, ClaimBeyondThePartitionIsRefused) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 1 << 20));
  const Bytes b = ntfs_boot({});  // 2048 sectors with the backup
  struct Case {
    u64 part_size;
    int expected;
  };
  // A partition of 2048 sectors just holds the volume and one of 2047 is a sector short. A size of
  // 0 means that the size is not known yet, so there is nothing to compare with and the sector
  // passes.
  for (const Case c : {Case{2048 * 512, 0}, Case{2047 * 512, 1}, Case{0, 0}}) {
    text_buffer_reset();
    partition_record p = fstest::fresh_partition(0, c.part_size);
    EXPECT_EQ(verify_ntfs_boot_sector(disk, b.data(), &p, 0, 0), c.expected) << c.part_size;
    EXPECT_EQ(contains(fstest::text_page(), "Error: size boot_sector 2048 > partition 2047"), c.expected == 1);
  }
}

TEST(NtfsBootSector, TotalThatWrapsOrPassesTheDiskIsNotBuilt) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 1 << 20));
  // The backup sector is added first, so ~0 wraps to 0 sectors. 2^55 sectors of 512 bytes are 2^64
  // bytes, which wraps in the multiplication. 2048 does not wrap, but with the backup it makes
  // 2049 sectors on a disk of 2048.
  for (u64 total : {~u64{0}, (u64{1} << 55), u64{2048}}) {
    BootFields f;
    f.total_sectors = total;
    const Bytes b = ntfs_boot(f);
    partition_record p = fstest::fresh_partition();
    EXPECT_EQ(build_ntfs_partition(disk, b.data(), &p, 0, 0), 1) << total;
    EXPECT_EQ(p.part_size, 0u);
    // The same totals must also fail the verifier once the partition has a size, here the whole 1
    // MiB disk.
    partition_record sized = fstest::fresh_partition(0, 1 << 20);
    EXPECT_EQ(verify_ntfs_boot_sector(disk, b.data(), &sized, 0, 0), 1) << total;
  }
}

TEST(NtfsBackupBootSector, MovesThePartitionToTheVolumeStart) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 200 << 20));
  BootFields f;
  f.total_sectors = 204799;
  const Bytes b = ntfs_boot(f);
  partition_record p = fstest::fresh_partition(104857088);
  // The last argument says that the sector was found as a backup, which is the volume's last
  // sector. The volume is 204800 * 512 = 104857600 bytes and the sector ends at 104857088 + 512,
  // so the start is 0. The place where the sector was read is kept in boot_offset.
  ASSERT_EQ(build_ntfs_partition(disk, b.data(), &p, 0, 1), 0);
  EXPECT_EQ(p.part_offset, 0u);
  EXPECT_EQ(p.boot_offset, 104857088u);
  EXPECT_EQ(p.part_size, 104857600u);
  EXPECT_STREQ(p.info_text, "NTFS found using backup sector, blocksize=4096");

  // Read nearer the disk's start, the same sector would put the volume before it.
  partition_record early = fstest::fresh_partition(104857088 - 1024);
  fstest::LogCapture log;
  EXPECT_EQ(build_ntfs_partition(disk, b.data(), &early, 0, 1), 1);
  // On refusal the partition keeps its offset; here the start would have been -1024.
  EXPECT_EQ(early.part_offset, 104857088u - 1024);
  EXPECT_TRUE(contains(log.text(), "NTFS partition cannot be added (part_offset<part_size).\n"));
}

TEST(NtfsMft, RecordSizeIsAPowerOfTwoFrom256To65536) {
  struct Case {
    s32 clusters_per_record;
    u8 sectors_per_cluster;
    u16 bytes_per_sector;
    u32 size;
  };
  // A negative count is a power of two in bytes: -10 gives 1024, -7 gives 128 and is too small,
  // -17 gives 131072 and is too large. A positive one is multiplied by the cluster size: 1 * 2 *
  // 512 = 1024 passes, 3 * 1 * 512 = 1536 is no power of two and 64 * 128 * 4096 is far above the
  // limit. A sector size of 0 must give 0 as well.
  const Case cases[] = {
      {-10, 8, 512, 1024},  {-12, 8, 512, 4096},  {-16, 8, 512, 65536}, {1, 2, 512, 1024},
      {-7, 8, 512, 0},      {-17, 8, 512, 0},     {-128, 8, 512, 0},    {-32, 8, 512, 0},
      {64, 128, 4096, 0},   {3, 1, 512, 0},       {1, 1, 0, 0},         {1, 1, 128, 0},
  };
  for (const Case& c : cases) {
    BootFields f;
    f.clusters_per_record = c.clusters_per_record;
    f.sectors_per_cluster = c.sectors_per_cluster;
    f.bytes_per_sector = c.bytes_per_sector;
    EXPECT_EQ(ntfs_mft_record_size(ntfs_boot(f).data()), c.size) << c.clusters_per_record;
  }
}

TEST(NtfsMft, VolumeNameComesFromRecordThree) {
  struct Case {
    std::u16string name;
    const char* label;
  };
  // The label ends before the first character that does not fit in one byte, here U+0153, so "CD"
  // is lost with it. A null label stands for the long name, cut to the 79 characters that an
  // 80-byte buffer holds beside its terminator.
  const Case cases[] = {{u"DATA", "DATA"}, {u"AB\u0153CD", "AB"}, {std::u16string(100, u'x'), nullptr}};
  for (const Case& c : cases) {
    BootFields f;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(volume_with_name(f, c.name), 512));
    partition_record p = fstest::fresh_partition(0, 1 << 20);
    ASSERT_EQ(probe_ntfs(disk, &p, 0), 0);
    EXPECT_STREQ(p.volume_label, c.label ? c.label : std::string(79, 'x').c_str());
    EXPECT_STREQ(p.info_text, "NTFS, blocksize=4096");
    EXPECT_EQ(p.blocksize, 4096u);
    // Records of 1024 bytes: four of them are read at cluster 4.
    bool read_mft = false;
    // The memory disk keeps a list of its reads. Looking for one read of 4 * 1024 bytes at cluster
    // 4 shows that both the MFT position and the record size were taken from the boot sector.
    for (const auto& [offset, count] : kvtest::memory_disk_state(disk).reads)
      read_mft = read_mft || (offset == 4 * 4096 && count == 4096);
    EXPECT_TRUE(read_mft);
  }
}

TEST(NtfsMft, InvalidRecordSizeReadsNothingAndKeepsTheVolume) {
  BootFields f;
  f.clusters_per_record = -128;
  kvtest::DiskGuard disk(kvtest::make_memory_disk(volume_with_name(f, u"DATA"), 512));
  fstest::LogCapture log;
  partition_record p = fstest::fresh_partition(0, 1 << 20);
  // A label that cannot be read is no reason to drop the volume: the probe still succeeds, with an
  // empty label.
  ASSERT_EQ(probe_ntfs(disk, &p, 0), 0);
  EXPECT_STREQ(p.volume_label, "");
  // The one read is the boot sector; with a record size of 0 the MFT must not be touched.
  EXPECT_EQ(kvtest::memory_disk_state(disk).reads.size(), 1u);
  EXPECT_TRUE(contains(log.text(), "Invalid MFT record size or NTFS sector size\n"));
}

TEST(NtfsAttributes, FindsNamesIndexRootsAndDataRuns) {
  MftRecord r;
  Bytes file_name(66 + 8);
  // Byte 64 of a $FILE_NAME value is the name's length in characters, and the name follows at 66.
  // The 4 characters of "$MFT" take the 8 bytes added to the buffer.
  file_name[64] = 4;
  const Bytes name = utf16(u"$MFT");
  std::copy(name.begin(), name.end(), file_name.begin() + 66);
  r.resident(0x30, file_name);
  Bytes index_root(32);
  // Bytes 8 to 11 of an $INDEX_ROOT value hold the index block size, which the walk returns for
  // type 0x90.
  put_le32(&index_root[8], 4096);
  r.resident(0x90, index_root);
  // The first byte gives the widths of the fields: 1 byte of length (0x10 clusters) and 2 bytes of
  // LCN, 0x00 0x04, which is 0x0400 = 1024.
  r.data_runs({0x21, 0x10, 0x00, 0x04, 0x00});
  const u8* end = r.bytes.data() + r.bytes.size();
  char out[80] = {};
  // With a name to match, 1 means that the file name is the expected one and 2 that it is another.
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x30, out, end, 0, "$MFT"), 1);
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x30, out, end, 0, "$Bitmap"), 2);
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x90, out, end, 0, nullptr), 4096);
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x80, out, end, 0, nullptr), 1024);
  // The record has no 0x60 attribute, so the fifth argument comes back as the result.
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x60, out, end, 0, nullptr), 0);
  // Without a name to match, the file name goes to the text page and the walk goes on.
  text_buffer_reset();
  EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x30, out, end, 0, nullptr), 0);
  EXPECT_TRUE(contains(fstest::text_page(), "$MFT\n"));
}

TEST(NtfsAttributes, MappingPairsAreBoundedAndChecked) {
  struct Case {
    const char* name;
    Bytes pairs;
    int lcn;
    const char* message;
  };
  // Both fields are signed and little-endian. 0xFF is therefore LCN -1, which is returned as it
  // is, while 0xFE is -2 and is rejected; a length of 0xF0 is -16. Widths above 8 bytes would not
  // fit a 64-bit value. A width of 0 is an error for the length, but for the LCN it marks a sparse
  // run, which has no place on the disk.
  const Case cases[] = {
      {"one-byte length, two-byte LCN", {0x21, 0x10, 0x00, 0x04}, 1024, nullptr},
      {"LCN -1", {0x11, 0x10, 0xFF}, -1, nullptr},
      {"LCN below -1", {0x11, 0x10, 0xFE}, 0, "Invalid LCN < -1 in mapping pairs array."},
      {"nine-byte length", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x04}, 0, "Attribut AT_DATA: bad size\n"},
      {"nine-byte LCN", {0x91, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "Attribut AT_DATA: bad size\n"},
      {"no length", {0x20, 0x00, 0x04}, 0, "Missing length entry in mapping pairs array.\n"},
      {"negative length", {0x11, 0xF0, 0x04}, 0, "Invalid length in mapping pairs array.\n"},
      {"sparse run", {0x01, 0x10}, 0, "LCN_HOLE\n"},
  };
  for (const Case& c : cases) {
    MftRecord r;
    r.data_runs(c.pairs);
    char out[80] = {};
    fstest::LogCapture log;
    EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x80, out, r.bytes.data() + r.bytes.size(), 0, nullptr), c.lcn)
        << c.name;
    if (c.message) { EXPECT_TRUE(contains(log.text(), c.message)) << c.name; }
  }
}

TEST(NtfsAttributes, MalformedRecordsEndTheWalk) {
  struct Case {
    const char* name;
    void (*mutate)(MftRecord& r);
  };
  // Every change hits the record header or the first attribute, which starts at 56 and is 40 bytes
  // long. 0xFFF8 and 0xFF00 are multiples of 8, so they pass the alignment rule and have to be
  // caught by the bounds. A value of 200 bytes cannot lie in a 40-byte attribute.
  const Case cases[] = {
      {"no FILE", [](MftRecord& r) { r.bytes[0] = 'X'; }},
      {"first attribute not aligned", [](MftRecord& r) { put_le16(&r.bytes[20], 60); }},
      {"first attribute too early", [](MftRecord& r) { put_le16(&r.bytes[20], 40); }},
      {"first attribute past the end", [](MftRecord& r) { put_le16(&r.bytes[20], 0xFFF8); }},
      {"length not aligned", [](MftRecord& r) { put_le16(&r.bytes[56 + 4], 30); }},
      {"length too short", [](MftRecord& r) { put_le16(&r.bytes[56 + 4], 16); }},
      {"value past the attribute", [](MftRecord& r) { put_le32(&r.bytes[56 + 16], 200); }},
      {"attribute past the buffer", [](MftRecord& r) { put_le16(&r.bytes[56 + 4], 0xFF00); }},
  };
  for (const Case& c : cases) {
    MftRecord r;
    r.resident(0x40, Bytes(16, 1));
    r.resident(0x60, utf16(u"NAME"));
    c.mutate(r);
    char out[80] = {};
    // The wanted 0x60 attribute is intact behind the damage, at 96. Getting the default back, 2
    // here so that it differs from a plain 0, shows that the walk stopped before reaching it.
    EXPECT_EQ(ntfs_record_get_attr(r.bytes.data(), 0x60, out, r.bytes.data() + r.bytes.size(), 2, nullptr), 2)
        << c.name;
  }
}

TEST(NtfsPartitionKind, ByContentOrByPcType) {
  partition_record p = fstest::fresh_partition();
  EXPECT_EQ(is_ntfs_partition(&p), 0);
  p.upart_type = UP_NTFS;
  EXPECT_EQ(is_ntfs_partition(&p), 1);
  partition_record pc = fstest::fresh_partition();
  pc.scheme = &scheme_i386;
  // 0x17 is the hidden form of 0x07 and counts as NTFS too.
  for (u32 type : {0x07u, 0x17u}) {
    pc.type_i386 = type;
    EXPECT_EQ(is_ntfs_partition(&pc), 1);
  }
  pc.type_i386 = 0x0C;
  EXPECT_EQ(is_ntfs_partition(&pc), 0);
  partition_record gpt = fstest::fresh_partition();
  gpt.scheme = &scheme_gpt;
  // The PC type byte has a meaning under the PC scheme alone, so a leftover 0x07 in a GPT entry
  // must not count.
  gpt.type_i386 = 0x07;
  EXPECT_EQ(is_ntfs_partition(&gpt), 0);
}

}  // namespace
