/*
 * Runs the i386 reader on MBR and EBR images written by hand and checks the list, the messages and
 * the reads that reach the disk. The PcRead tests fill a Bytes image, put an endmark on each
 * sector that should count as a table, wrap the image in a memory disk and call read_table_i386.
 * The PcDecode, PcGeometry and PcFindLogical tests call the single steps directly. The text buffer
 * is shared and is reset by each table read, so a test must look at its text before reading the
 * next table.
 */
#include <gtest/gtest.h>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/log_capture.h"
#include "testing/support/memory_disk.h"

namespace {

using kvtest::Bytes;
using kvtest::PcEntry;
using kvtest::put_endmark;
using kvtest::put_pc_entry;

constexpr u64 MiB = 1 << 20;

using kvtest::contains;

// An MBR with a primary and an extended partition holding `logicals` logical partitions of
// 8 sectors each, every EBR linking to the next.
constexpr u32 LOGICAL_SECTORS = 8;
// One sector for the EBR, with its logical partition right behind it.
constexpr u32 EBR_STRIDE = LOGICAL_SECTORS + 1;

// The third value of an entry is the stored first sector, the last one the absolute sector it
// stands for. For three logicals the EBRs are at 4096, 4105 and 4114, the partitions one sector
// after each, and the image ends at sector 4123.
Bytes mbr_with_chain(unsigned logicals) {
  Bytes image;
  put_pc_entry(image, 0, 0, {0x80, 0x83, 2048, 2048, 2048});
  const u32 ext_start = 4096;
  const u32 ext_sectors = EBR_STRIDE * logicals;
  put_pc_entry(image, 0, 1, {0, 0x05, ext_start, ext_sectors, ext_start});
  put_endmark(image, 0);
  for (unsigned i = 0; i < logicals; ++i) {
    const u64 ebr = ext_start + EBR_STRIDE * i;
    put_pc_entry(image, ebr * 512, 0, {0, 0x83, 1, LOGICAL_SECTORS, ebr + 1});
    // The last EBR gets no link, which is the regular end of a chain.
    if (i + 1 < logicals) {
      // Relative to the extended partition and not to the current EBR, as the reader adds the link
      // to the start of the extended partition.
      const u32 next_rel = EBR_STRIDE * (i + 1);
      put_pc_entry(image, ebr * 512, 1, {0, 0x05, next_rel, EBR_STRIDE, ext_start + next_rel});
    }
    put_endmark(image, ebr * 512);
  }
  image.resize((ext_start + ext_sectors) * 512ull);
  return image;
}

// Keeps the order of the list. The records still belong to the list, so the result must not be
// used after partition_list_free.
std::vector<partition_record*> with_status(const partition_list* list, int status) {
  std::vector<partition_record*> out;
  for (partition_record* p : kvtest::partitions_of(list))
    if (p->status == status) out.push_back(p);
  return out;
}

TEST(PcRead, PrimariesExtendedAndLogicalsWithStatusesAndOrders) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(mbr_with_chain(3)));
  partition_list* list = read_table_i386(disk, 0, 0);
  auto boot = with_status(list, STATUS_PRIMARY_BOOT);
  ASSERT_EQ(boot.size(), 1u);
  EXPECT_EQ(boot[0]->order, 1u);
  EXPECT_EQ(boot[0]->part_offset, 2048u * 512);
  auto ext = with_status(list, STATUS_EXT);
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(ext[0]->order, 2u);
  auto logicals = with_status(list, STATUS_LOGICAL);
  ASSERT_EQ(logicals.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(logicals[i]->order, 5 + i);
    EXPECT_EQ(logicals[i]->part_offset, (4096 + EBR_STRIDE * i + 1) * 512ull);
    EXPECT_EQ(logicals[i]->part_size, LOGICAL_SECTORS * 512u);
    // Holds only if the CHS fields of the logicals agree with their absolute positions, not with
    // the relative sectors stored in the EBR.
    EXPECT_EQ(logicals[i]->error_code, 0);
  }
  // Three EBRs have two links between them.
  EXPECT_EQ(with_status(list, STATUS_EXT_NESTED).size(), 2u);
  partition_list_free(list);
}

TEST(PcRead, ChainWalkStopsAfterTheTwentyFifthLogical) {
  // With 25 logicals the chain ends by itself, with 26 the limit ends it. Both must give the same
  // list, numbered 5 to 29.
  for (unsigned logicals : {25u, 26u}) {
    SCOPED_TRACE(logicals);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(mbr_with_chain(logicals)));
    partition_list* list = read_table_i386(disk, 0, 0);
    auto found = with_status(list, STATUS_LOGICAL);
    ASSERT_EQ(found.size(), 25u);
    EXPECT_EQ(found.back()->order, 29u);
    partition_list_free(list);
  }
}

TEST(PcRead, LoopingChainEndsWithAMessage) {
  Bytes image;
  put_pc_entry(image, 0, 0, {0, 0x0F, 2048, 8192, 2048});
  put_endmark(image, 0);
  // EBR 1 links to EBR 2 and EBR 2 back to EBR 1, neither holding a logical partition.
  put_pc_entry(image, 2048 * 512, 0, {0, 0x05, 100, 100, 2148});
  put_endmark(image, 2048 * 512);
  put_pc_entry(image, 2148 * 512, 0, {0, 0x05, 0, 100, 2048});
  put_endmark(image, 2148 * 512);
  image.resize(16 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  partition_list* list = read_table_i386(disk, 0, 0);
  EXPECT_TRUE(with_status(list, STATUS_LOGICAL).empty());
  EXPECT_TRUE(contains(kvtest::text_buffer_text(), "test_logical: the chain of extended partitions loops back\n"));
  // The MBR and the two EBRs take three reads; the bound leaves room for two more but not for
  // another round of the loop.
  EXPECT_LE(kvtest::memory_disk_state(disk).reads.size(), 5u);
  partition_list_free(list);
}

TEST(PcRead, LinkOutsideTheExtendedPartitionIsStillFollowed) {
  Bytes image;
  put_pc_entry(image, 0, 0, {0, 0x05, 2048, 4096, 2048});
  put_endmark(image, 0);
  put_pc_entry(image, 2048 * 512, 0, {0, 0x83, 1, 100, 2049});
  // The extended partition ends at sector 6143, while this link leads to 2048 + 8192 = 10240. The
  // link causes the first message below and the logical partition at 10241 the second.
  put_pc_entry(image, 2048 * 512, 1, {0, 0x05, 8192, 2048, 2048 + 8192});
  put_endmark(image, 2048 * 512);
  put_pc_entry(image, (2048 + 8192) * 512ull, 0, {0, 0x83, 1, 100, 2048 + 8193});
  put_endmark(image, (2048 + 8192) * 512ull);
  image.resize(16 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  partition_list* list = read_table_i386(disk, 0, 0);
  EXPECT_EQ(with_status(list, STATUS_LOGICAL).size(), 2u);
  const std::string text = kvtest::text_buffer_text();
  EXPECT_TRUE(contains(text, "Must be in extended partition\n"));
  EXPECT_TRUE(contains(text, "Space conflict between the following two partitions\n"));
  partition_list_free(list);
}

TEST(PcRead, EmptyTableMissingEndmarkAndShortRead) {
  // A valid endmark with four empty entries: the read succeeds, yet the list is null as in the two
  // failures that follow.
  Bytes empty(MiB);
  put_endmark(empty, 0);
  kvtest::DiskGuard blank(kvtest::make_memory_disk(empty));
  EXPECT_EQ(read_table_i386(blank, 0, 0), nullptr);

  kvtest::DiskGuard unmarked(kvtest::make_memory_disk(Bytes(MiB)));
  EXPECT_EQ(read_table_i386(unmarked, 0, 0), nullptr);
  // Compared in full, not searched, so the test also notices text left over from an earlier read.
  EXPECT_EQ(kvtest::text_buffer_text(), "\nPartition sector doesn't have the endmark 0xAA55\n");

  kvtest::DiskGuard failing(kvtest::make_memory_disk(empty));
  // Covers the whole first sector, so the reader fails before it can look for the endmark.
  kvtest::memory_disk_state(failing).unreadable.push_back({0, 512});
  EXPECT_EQ(read_table_i386(failing, 0, 0), nullptr);
  EXPECT_EQ(kvtest::text_buffer_text(), "\nPartition: Read error\n");
}

TEST(PcRead, AnyNonzeroBootIndicatorMeansBootable) {
  Bytes image;
  // The usual flag is 0x80. Here 0x01 has to be enough.
  put_pc_entry(image, 0, 0, {0x01, 0x83, 63, 1000, 63});
  put_endmark(image, 0);
  image.resize(MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  partition_list* list = read_table_i386(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part->status, STATUS_PRIMARY_BOOT);
  partition_list_free(list);
}

TEST(PcRead, FourKibSectorDiskReadsEbrsAsFiveHundredTwelveBytes) {
  Bytes image;
  // Sector numbers count in units of 4096 bytes, so the EBR is at byte 256 * 4096 and its
  // partition one full sector later.
  put_pc_entry(image, 0, 0, {0, 0x05, 256, 1024, 256});
  put_endmark(image, 0);
  image.resize(4096);  // the MBR is one 4096-byte sector; the endmark stays at 510
  put_pc_entry(image, 256 * 4096, 0, {0, 0x83, 1, 100, 257});
  put_endmark(image, 256 * 4096);
  image.resize(8 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 4096));
  partition_list* list = read_table_i386(disk, 0, 0);
  auto logicals = with_status(list, STATUS_LOGICAL);
  ASSERT_EQ(logicals.size(), 1u);
  EXPECT_EQ(logicals[0]->part_offset, 257u * 4096);
  const auto& reads = kvtest::memory_disk_state(disk).reads;
  EXPECT_EQ(reads[0], (std::pair<std::uint64_t, std::uint32_t>{0, 4096}));
  // The place of the EBR read in the log is not fixed, so every read is compared with the expected
  // offset and length.
  bool ebr_read = false;
  for (const auto& r : reads) ebr_read |= r == std::pair<std::uint64_t, std::uint32_t>{256 * 4096, 512};
  EXPECT_TRUE(ebr_read);
  partition_list_free(list);
}

// Sectors below 512 bytes (any size the device layer accepts): the MBR is still read as its
// 512 bytes, and entries count in the disk's sectors.
TEST(PcRead, SectorsBelowFiveHundredTwelveBytesStillReadTheWholeMbr) {
  // With 100-byte sectors the entry means offset 204800 and size 409600, while the first read
  // still has to be 512 bytes at 0. The sizes 100 and 511 do not divide 512.
  for (u32 sector_size : {1u, 2u, 100u, 256u, 511u}) {
    SCOPED_TRACE(sector_size);
    Bytes image;
    put_pc_entry(image, 0, 0, {0x80, 0x83, 2048, 4096, 2048});
    put_endmark(image, 0);
    image.resize(8 * MiB);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(image, sector_size));
    partition_list* list = read_table_i386(disk, 0, 0);
    auto parts = kvtest::partitions_of(list);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->part_offset, 2048u * sector_size);
    EXPECT_EQ(parts[0]->part_size, 4096u * sector_size);
    EXPECT_EQ(parts[0]->status, STATUS_PRIMARY_BOOT);
    EXPECT_EQ(kvtest::memory_disk_state(disk).reads.at(0), (std::pair<std::uint64_t, std::uint32_t>{0, 512}));
    partition_list_free(list);
  }
}

// Decoding one entry against a 255/63 geometry: which CHS fields make which error code.
struct DecodeCase {
  const char* name;
  u64 lba;
  u32 sectors;
  u32 start_cyl, start_head, start_sector;
  int error;
};

// Packs a CHS address the way start_chs and end_chs unpack it, with no range check, so that wrong
// values can be written. Cylinder 476 puts 0x40 into the sector byte and 220 into the last one.
// sector must stay below 64 or it would spill into the cylinder bits.
void put_chs_raw(u8* field, u32 cyl, u32 head, u32 sector) {
  field[0] = static_cast<u8>(head);
  field[1] = static_cast<u8>(sector | ((cyl >> 2) & 0xC0));
  field[2] = static_cast<u8>(cyl);
}

TEST(PcDecode, ChsConsistencyRulesAndTheirCodes) {
  // Cylinder 1500 starts at sector 1500*255*63 = 24097500.
  const DecodeCase cases[] = {
      {"beyond 1023 sentinel", 24097500, 16065, 1023, 254, 63, 0},
      {"beyond 1023 modulo", 24097500, 16065, 476, 0, 1, 0},
      {"beyond 1023 wrong cylinder", 24097500, 16065, 477, 0, 1, 6},
      {"exact", 63, 16002, 0, 1, 1, 0},
      {"start sector 0", 63, 16002, 0, 1, 0, 1},
      {"head off by one", 63, 16002, 0, 2, 1, 6},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk has 2000 cylinders although its image is a single sector, so cylinder 1500 is in
    // range and codes 7 and 8 stay out of the results.
    kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(512), 512, 2000ull * 255 * 63 * 512));
    u8 entry[16] = {};
    entry[PC_ENT_TYPE] = 0x83;
    put_chs_raw(entry + PC_ENT_START_HEAD, c.start_cyl, c.start_head, c.start_sector);
    const u64 end = c.lba + c.sectors - 1;
    const u64 end_cyl = end / 63 / 255;
    // The end address is always written correctly, with 1023/254/63 beyond the last cylinder that
    // fits, so an expected error can come from the start alone.
    put_chs_raw(entry + PC_ENT_END_HEAD, end_cyl > 1023 ? 1023 : static_cast<u32>(end_cyl),
                end_cyl > 1023 ? 254 : static_cast<u32>(end / 63 % 255), end_cyl > 1023 ? 63 : end % 63 + 1);
    put_le32(entry + PC_ENT_FIRST, static_cast<u32>(c.lba));
    put_le32(entry + PC_ENT_COUNT, c.sectors);
    partition_record* p = create_partition_record(&scheme_i386);
    decode_entry_i386(entry, p, disk, 0, STATUS_PRIMARY, 1, 0, 0);
    EXPECT_EQ(p->error_code, c.error);
    engine_free(p);
  }
}

TEST(PcDecode, ErrorTexts) {
  EXPECT_STREQ(errmsg_i386_entry2partition(0), "");
  EXPECT_STREQ(errmsg_i386_entry2partition(6), "\nBad relative sector.");
  EXPECT_STREQ(errmsg_i386_entry2partition(9), "\nBad sector count.");
  EXPECT_STREQ(errmsg_i386_entry2partition(42), "");
}

TEST(PcGeometry, FromTheEndAddressesOfTheEntries) {
  Bytes sector(512);
  disk_geometry g{};
  // The sector has no endmark yet, the one case that returns 1.
  EXPECT_EQ(get_geometry_from_i386mbr(sector.data(), 0, &g), 1);
  // The last sector is 63 + 10017 - 1 = 10079, which is cylinder 9, head 15, sector 63 with this
  // geometry; head 15 then reads as 16 heads.
  put_pc_entry(sector, 0, 0, {0, 0x83, 63, 10017, 63}, 16, 63);  // ends on the last head
  put_endmark(sector, 0);
  g = {};
  EXPECT_EQ(get_geometry_from_i386mbr(sector.data(), 0, &g), 0);
  EXPECT_EQ(g.heads, 16u);
  EXPECT_EQ(g.sectors_per_track, 63u);
  put_pc_entry(sector, 0, 0, {0, 0x83, 63, 10017, 63}, 17, 63);  // 17 heads is no known geometry
  // Cleared again because the function only raises the values it receives; the 16 heads from
  // before would otherwise remain and be accepted.
  g = {};
  get_geometry_from_i386mbr(sector.data(), 0, &g);
  EXPECT_EQ(g.heads, 0u);
  EXPECT_EQ(g.sectors_per_track, 0u);
}

TEST(PcRead, PrimaryWarningsAndSpaceConflicts) {
  Bytes image;
  // One table sets off every warning at once: two FAT types, two boot flags, two extended entries,
  // and a first partition that ends at sector 4062, behind the start of the second.
  put_pc_entry(image, 0, 0, {0x80, 0x06, 63, 4000, 63});
  put_pc_entry(image, 0, 1, {0x80, 0x04, 2048, 4000, 2048});  // overlaps the first
  put_pc_entry(image, 0, 2, {0, 0x05, 8192, 100, 8192});
  put_pc_entry(image, 0, 3, {0, 0x0F, 9000, 100, 9000});
  put_endmark(image, 0);
  image.resize(8 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  partition_list* list = read_table_i386(disk, 0, 0);
  const std::string text = kvtest::text_buffer_text();
  EXPECT_TRUE(contains(text, "Partition Table contains two or more Primary DOS FAT partitions\n"));
  EXPECT_TRUE(contains(text, "Partition Table may contain only one Extended partition\n"));
  EXPECT_TRUE(contains(text, "Only one partition must be bootable\n"));
  EXPECT_TRUE(contains(text, "Space conflict between the following two partitions\n"));
  EXPECT_EQ(report_space_conflicts(disk, list), 1);
  // Needed for the exact comparison below, as the messages of the read and of the repeated
  // conflict report are still in the buffer.
  text_buffer_reset();
  test_MBR_data(nullptr);
  EXPECT_EQ(kvtest::text_buffer_text(), "No partition is bootable\n");
  partition_list_free(list);
}

TEST(PcRead, EbrEntryMixWarnings) {
  Bytes image;
  put_pc_entry(image, 0, 0, {0, 0x05, 2048, 8192, 2048});
  put_endmark(image, 0);
  // 0x83 and 0x07 are the two ordinary partitions, 0x16 is the hidden one, and 0x0A causes the
  // multiboot message. There is no link, so the warning about several links must not appear
  // between the others.
  put_pc_entry(image, 2048 * 512, 0, {0x80, 0x83, 1, 100, 2049});
  put_pc_entry(image, 2048 * 512, 1, {0, 0x16, 200, 100, 2248});
  put_pc_entry(image, 2048 * 512, 2, {0, 0x0A, 400, 100, 2448});
  put_pc_entry(image, 2048 * 512, 3, {0, 0x07, 600, 100, 2648});
  put_endmark(image, 2048 * 512);
  image.resize(8 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  // Only the messages matter here, so the list is freed at once; the text buffer does not depend
  // on it.
  partition_list_free(read_table_i386(disk, 0, 0));
  const std::string text = kvtest::text_buffer_text();
  // Searched as one string, which also fixes the order of the four messages and that nothing comes
  // between them.
  EXPECT_TRUE(contains(text,
                       "Partition must not be hidden\nMultiboot must be a primary partition, not a logical\n"
                       "A logical partition must contain only one partition\nLogical partition must not be "
                       "bootable\n"));
}

TEST(PcFindLogical, UsableEntryFillsTheFoundPartition) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(8 * MiB)));
  Bytes sector;
  // The first entry is a link, so the function has to turn to the second. The partition then
  // starts 63 sectors after the sector itself, at 4096 + 63.
  put_pc_entry(sector, 0, 0, {0, 0x05, 100, 100, 0});
  put_pc_entry(sector, 0, 1, {0, 0x07, 63, 2000, 0});
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = 4096 * 512;
  EXPECT_EQ(find_i386_logical(p, sector.data(), disk), 0);
  EXPECT_EQ(p->part_offset, (4096 + 63) * 512u);
  EXPECT_EQ(p->part_size, 2000u * 512);
  EXPECT_EQ(p->order, ORDER_NONE);
  EXPECT_EQ(p->status, STATUS_REMOVED);
  p->part_offset = 0;
  EXPECT_EQ(find_i386_logical(p, sector.data(), disk), 1);
  // 0x83 is not among the accepted FAT and NTFS types, so the same sector is now refused. The
  // offset is set again below, otherwise the zero from the step before could be the reason for the
  // refusal.
  sector[PC_TABLE_OFFSET + PC_ENTRY_SIZE + PC_ENT_TYPE] = 0x83;
  p->part_offset = 4096 * 512;
  EXPECT_EQ(find_i386_logical(p, sector.data(), disk), 1);
  engine_free(p);
}

}  // namespace
