// The boot-sector tools on volumes made by the Debian tools: NTFS boot sectors rebuilt after a
// wipe (ntfsfix and ntfsls accept the volume, only the two boot sectors change), the MFT check
// (it never writes), the FAT32 and HFS checks, the advanced menu and the recovery flow.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/boot_tools/advanced_commands.h"
#include "engine/fs/boot_tools/boot_sector_tools.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/fat_repair/fat_repair_test_support.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/search/recovery_flow.h"
#include "testing/support/run_command.h"
#include "testing/support/test_paths.h"

namespace {

using namespace fatrepairtest;

// Runs the tools on private copies of fixture images and compares what they log and offer with
// what they leave on disk. A typical test copies an image, damages chosen sectors, takes digests
// of all sectors, lets run_tool open the copy and hand a command text to one tool, and then takes
// the digests again. Digests taken after the damage show that nothing was written, and digests
// taken before it show what a rebuild failed to restore. The offered letters are read through
// boot_tool_options right after a run, since the next run replaces them.
std::string fixture(const std::string& name) { return kvtest::fixture_path("boot_tools/" + name); }

// The line ends are dropped, so each line can be searched for as a bare file name in the output of
// ntfsls.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opening for both reading and writing keeps the rest of the image; opening for output alone would
// empty the file first.
void overwrite(const std::string& path, u64 offset, const std::vector<u8>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sector numbers whose digests differ.
std::vector<u64> changed(const std::vector<u64>& before, const std::vector<u64>& after) {
  std::vector<u64> out;
  // Compares up to the shorter of the two lists, so a difference in length is not reported by
  // itself.
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) out.push_back(i);
  return out;
}

// Runs a boot-sector tool over a writable copy; the log is returned.
template <typename Tool>
std::string run_tool(const std::string& path, u32 sector_size, const char* command, partition_record* partition,
                     Tool tool) {
  // The partition is made anew for each run and covers the whole disk from offset 0, so nothing
  // set in it by an earlier run carries over. It belongs to the caller and can still be inspected
  // after the disk is released.
  disk_record* disk = open_writable(path, sector_size);
  if (disk == nullptr) return "cannot open " + path;
  *partition = fstest::fresh_partition(0, disk->disk_size);
  fstest::LogCapture log;
  const char* cursor = command;
  // A null command gives the tool a null cursor, so it ends after its first report; otherwise the
  // tool moves a local cursor along the text.
  tool(command != nullptr ? &cursor : nullptr, disk, partition);
  disk->release(disk);
  return log.text();
}

// With both_copies set, the last sector is wiped along with the first, so the rebuild finds no
// boot sector to start from.
struct ntfs_case {
  const char* image;
  u32 sector_size;
  bool both_copies;
};

TEST(NtfsBootRebuild, WipedBootSectorsComeBackAsMkntfsWroteThem) {
  const ntfs_case cases[] = {
      {"ntfs_s512_c512", 512, false},   {"ntfs_s512_c4096", 512, false}, {"ntfs_s512_c65536", 512, false},
      {"ntfs_s4096", 4096, false},      {"ntfs_s512_c4096", 512, true},  {"ntfs_s4096", 4096, true},
  };
  for (const ntfs_case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.both_copies ? " both copies" : " primary"));
    const std::string original = fixture(std::string(c.image) + ".img");
    const std::string path = private_copy(original, std::string(c.image) + (c.both_copies ? "_both" : "") + ".img");
    ASSERT_FALSE(path.empty());
    const std::vector<u8> made = fstest::read_image_bytes(original, 0, 512);
    // Taken before the wipe, so the later comparison is with the volume as mkntfs made it and not
    // with the damaged one.
    const std::vector<u64> before = sector_digests(path, c.sector_size);
    const u64 last = before.size() - 1;
    zero_sectors(path, c.sector_size, 0, 1);
    if (c.both_copies) zero_sectors(path, c.sector_size, last, 1);
    partition_record partition;
    // The boot-sector tool takes rebuildbs and passes the cursor on to rebuild_NTFS_BS, which is
    // left with noconfirm,write.
    const std::string log = run_tool(path, c.sector_size, "rebuildbs,noconfirm,write", &partition,
                                     [](const char** cmd, disk_record* d, partition_record* p) {
                                       ntfs_boot_sector(cmd, d, p, 0, 0);
                                     });
    EXPECT_NE(log.find("Write new boot!"), std::string::npos) << log;
    const std::vector<u8> rebuilt = fstest::read_image_bytes(path, 0, 512);
    // Volume size, cluster size, MFT and mirror clusters, record and index sizes.
    for (int at : {40, 48, 56}) EXPECT_EQ(le64(&rebuilt[at]), le64(&made[at])) << "field " << at;
    // These are single-byte comparisons; bytes 64 and 68 hold the record and index block sizes in
    // NTFS's own coding.
    for (int at : {11, 13, 64, 68}) EXPECT_EQ(rebuilt[at], made[at]) << "field " << at;
    // The last sector is expected to change even when the primary alone was wiped, because the
    // rebuild writes both. It also shows that the new sectors match the original in the checked
    // fields but not byte for byte.
    EXPECT_EQ(changed(before, sector_digests(path, c.sector_size)), (std::vector<u64>{0, last}));
    EXPECT_EQ(fstest::read_image_bytes(path, last * c.sector_size, 512), rebuilt);
    // The option -n keeps ntfsfix from changing the volume, so ntfsls afterwards reads what the
    // rebuild left.
    const auto fix = kvtest::run_command("ntfsfix -n '" + path + "' 2>&1");
    EXPECT_EQ(fix.status, 0) << fix.output;
    const auto listing = kvtest::run_command("ntfsls '" + path + "' 2>&1");
    for (const std::string& name : lines_of(fixture(std::string(c.image) + ".files")))
      EXPECT_NE(listing.output.find(name), std::string::npos) << name << "\n" << listing.output;
  }
}

// The root folder's index block size is read from its $INDEX_ROOT; a value NTFS cannot have
// gives the usual 4096 (here 8 clusters of 512 bytes).
TEST(NtfsBootRebuild, IndexBlockSizeThatNtfsCannotHave) {
  const std::string original = fixture("ntfs_s512_c512.img");
  const std::vector<u8> made = fstest::read_image_bytes(original, 0, 512);
  // Byte 68 counts clusters here: 8 clusters of 512 bytes make the 4096 that the fallback must
  // arrive at.
  ASSERT_EQ(made[68], 8);
  // The root folder is MFT record 5 and records are 1024 bytes long, so it starts 5120 bytes after
  // the MFT. The cluster number is multiplied by 512 because this image has one sector per
  // cluster.
  const u64 root = le64(&made[48]) * 512 + 5 * 1024;
  const std::vector<u8> record = fstest::read_image_bytes(original, root, 1024);
  // Bytes 20 and 21 of a record give the offset of its first attribute. Each attribute starts with
  // its type, and its length follows at +4, so adding the length leads to the next one until type
  // 0x90, the $INDEX_ROOT, is found.
  u32 at = le16(&record[20]);
  while (at + 24 < record.size() && le32(&record[at]) != 0x90) at += le16(&record[at + 4]);
  ASSERT_EQ(le32(&record[at]), 0x90u);
  // The 16-bit number at +20 of a resident attribute is the offset of its value, and the index
  // block size is 8 bytes into that value.
  const u64 field = root + at + le16(&record[at + 20]) + 8;
  // 1536 is a multiple of 512 but no power of two, 700 is neither, and 0 is no size at all.
  for (const u32 value : {0u, 1536u, 700u}) {
    SCOPED_TRACE(value);
    const std::string path = private_copy(original, "index_size.img");
    // The value is stored low byte first: 1536 is 0x0600 and goes in as 0, 6, 0, 0.
    overwrite(path, field, {static_cast<u8>(value), static_cast<u8>(value >> 8), 0, 0});
    zero_sectors(path, 512, 0, 1);
    partition_record partition;
    const std::string log = run_tool(path, 512, "rebuildbs,noconfirm,write", &partition,
                                     [](const char** cmd, disk_record* d, partition_record* p) {
                                       ntfs_boot_sector(cmd, d, p, 0, 0);
                                     });
    EXPECT_NE(log.find("index_block_size    4096"), std::string::npos) << log;
    // The byte is 8 again although the field in the root folder still holds the bad value, so it
    // came from the fallback.
    EXPECT_EQ(fstest::read_image_bytes(path, 0, 512)[68], 8);
  }
}

TEST(NtfsBootRebuild, WithoutConfirmationNothingIsWritten) {
  const std::string path = private_copy(fixture("ntfs_s512_c4096.img"), "ntfs_unconfirmed.img");
  zero_sectors(path, 512, 0, 1);
  // Taken after the wipe, so a boot sector written without confirmation would show as a
  // difference. The three commands can share one copy because each must leave it unchanged.
  const std::vector<u64> before = sector_digests(path, 512);
  for (const char* command : {"rebuildbs,write", "rebuildbs,dump,list", "rebuildbs"}) {
    SCOPED_TRACE(command);
    partition_record partition;
    const std::string log = run_tool(path, 512, command, &partition,
                                     [](const char** cmd, disk_record* d, partition_record* p) {
                                       ntfs_boot_sector(cmd, d, p, 0, 0);
                                     });
    EXPECT_NE(log.find("Don't write new NTFS boot sector and backup boot sector!"), std::string::npos) << log;
    EXPECT_EQ(sector_digests(path, 512), before);
  }
}

// The MFT and its mirror are four 1 KiB records at clusters 4 and 2 of mkntfs's 4 KiB clusters;
// the test reads the positions from the boot sector.
struct mft_case {
  const char* name;
  bool edit_mirror;
  bool edit_mft;
  // A value other than 0 marks a volume that is being read through its backup boot sector. For
  // such a volume the test expects the advice to reboot, even though the mirror is damaged as
  // well.
  u64 boot_offset;
  const char* verdict;
};

TEST(RepairMft, ReportsTheGoodCopyAndWritesNothing) {
  const mft_case cases[] = {
      {"match", false, false, 0, "MFT and MFT mirror matches perfectly."},
      {"mirror edited", true, false, 0, "Don't fix MFT mirror."},
      {"MFT edited", false, true, 0, "Don't fix MFT."},
      {"found through the backup", true, false, 4096,
       "Please quit Quarnel and reboot your computer before trying to fix the MFT."},
  };
  const std::string original = fixture("ntfs_s512_c4096.img");
  const std::vector<u8> boot = fstest::read_image_bytes(original, 0, 512);
  // Byte 13 holds the sectors per cluster: 8 of them give 512 * 8 = 4096 bytes.
  const u64 cluster = 512ull * boot[13];
  for (const mft_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = private_copy(original, "repair_mft.img");
    // These four bytes replace the signature at the start of the first record, which is enough to
    // make that copy the bad one.
    const std::vector<u8> broken = {'B', 'A', 'A', 'D'};
    // With the mirror at cluster 2 the edit lands at byte 8192, and with the MFT at cluster 4 the
    // next one lands at byte 16384.
    if (c.edit_mirror) overwrite(path, le64(&boot[56]) * cluster, broken);
    if (c.edit_mft) overwrite(path, le64(&boot[48]) * cluster, broken);
    const std::vector<u64> before = sector_digests(path, 512);
    partition_record partition;
    const u64 boot_offset = c.boot_offset;
    const std::string log = run_tool(path, 512, "x", &partition,
                                     [boot_offset](const char** cmd, disk_record* d, partition_record* p) {
                                       // This has to be set inside the callback, because run_tool
                                       // replaces the whole partition record before it calls the
                                       // tool.
                                       p->boot_offset = boot_offset;
                                       repair_MFT(d, p, 0, 0, cmd);
                                     });
    EXPECT_NE(log.find(c.verdict), std::string::npos) << log;
    EXPECT_EQ(sector_digests(path, 512), before);
  }
}

struct fat32_case {
  const char* image;
  u32 sector_size;
};
// The two sector sizes put the backup at different bytes, 3072 and 24576, so an offset fixed for
// 512-byte sectors would fail on the second volume.
constexpr fat32_case FAT32_VOLUMES[] = {{"fat32_s512", 512}, {"fat32_s4096", 4096}};

// Gives fat32_boot_sector the three-argument form that run_tool calls, with verbose, dump and
// expert all 0.
void fat32_tool(const char** cmd, disk_record* d, partition_record* p) { fat32_boot_sector(cmd, d, p, 0, 0, 0); }

TEST(Fat32BootTool, FreeCountKeptInThePrimaryOnlyIsNoDifference) {
  for (const fat32_case& c : FAT32_VOLUMES) {
    SCOPED_TRACE(c.image);
    const std::string path = private_copy(fixture(std::string(c.image) + ".img"),
                                          std::string("free_count_") + c.image + ".img");
    // Changes exactly the eight bytes that the comparison skips: the free count at 488 and the
    // next-free hint at 492 of the second sector. One byte more on either side would make the
    // copies differ.
    overwrite(path, c.sector_size + 488, {0x12, 0x34, 0x00, 0x00, 0x99, 0, 0, 0});
    const std::vector<u64> before = sector_digests(path, c.sector_size);
    partition_record partition;
    const std::string log = run_tool(path, c.sector_size, nullptr, &partition, fat32_tool);
    EXPECT_NE(log.find("Sectors are identical."), std::string::npos) << log;
    // DRCL is the set for valid identical copies; had the change counted, it would be DOBRL.
    EXPECT_STREQ(boot_tool_options(), "DRCL");
    EXPECT_EQ(sector_digests(path, c.sector_size), before);
  }
}

TEST(Fat32BootTool, AFat16BootSectorIsNotAValidCopy) {
  const std::string path = private_copy(fixture("fat16.img"), "fat16_tool.img");
  const std::vector<u64> before = sector_digests(path, 512);
  partition_record partition;
  // The word originalfat is not offered when neither copy is valid, so the tool ends after a
  // single report and the letters are those of that report.
  const std::string log = run_tool(path, 512, "originalfat", &partition, fat32_tool);
  EXPECT_NE(log.find("OK\nWarning: valid FAT bootsector but not a FAT32 one!"), std::string::npos) << log;
  EXPECT_STREQ(boot_tool_options(), "DR");
  EXPECT_EQ(sector_digests(path, 512), before);
}

TEST(Fat32BootTool, WipedPrimaryIsReadThroughTheBackupUntilBackupfat) {
  for (const fat32_case& c : FAT32_VOLUMES) {
    SCOPED_TRACE(c.image);
    const std::string path = private_copy(fixture(std::string(c.image) + ".img"),
                                          std::string("wiped_") + c.image + ".img");
    // Wipes one sector of the three, so the primary fails its check while the backup at sector 6
    // stays whole.
    zero_sectors(path, c.sector_size, 0, 1);
    const std::vector<u64> before = sector_digests(path, c.sector_size);
    partition_record partition;
    run_tool(path, c.sector_size, nullptr, &partition, fat32_tool);
    EXPECT_STREQ(boot_tool_options(), "DBRL");
    EXPECT_EQ(partition.boot_offset, 6ull * c.sector_size);
    // The run starts with a new partition record, and its first report sets boot_offset to the
    // backup before the word sets it to 0. The second report still finds a bad primary, so the 0
    // seen below shows that the choice lasts beyond one cycle.
    run_tool(path, c.sector_size, "backupfat", &partition, fat32_tool);
    EXPECT_EQ(partition.boot_offset, 0u);
    EXPECT_EQ(sector_digests(path, c.sector_size), before);

    // The same damaged copy is used, as the runs before wrote nothing. The volume counts as
    // repaired when fsck_fat returns 0.
    const std::string log = run_tool(path, c.sector_size, "rebuildbs,noconfirm,write", &partition, fat32_tool);
    EXPECT_EQ(fsck_fat(path), 0) << log;
  }
}

TEST(HfsBootTool, HformatVolumeAndItsWipedHeader) {
  const std::string path = private_copy(fixture("hfs.img"), "hfs_tool.img");
  const auto tool = [](const char** cmd, disk_record* d, partition_record* p) { HFS_HFSP_boot_sector(cmd, d, p, 0); };
  partition_record partition;
  std::string log = run_tool(path, 512, "dump", &partition, tool);
  EXPECT_NE(log.find("HFS Ok\n\nBackup volume header\nHFS Ok"), std::string::npos) << log;
  EXPECT_NE(log.find("Sectors are identical."), std::string::npos);
  EXPECT_NE(log.find("Superblock                        Backup superblock"), std::string::npos);
  // Identical copies leave just the dump, as there is no rebuild for HFS.
  EXPECT_STREQ(boot_tool_options(), "D");
  // Sector 2 starts at byte 1024, where the volume header lies; the backup near the end is not
  // touched.
  zero_sectors(path, 512, 2, 1);
  const std::vector<u64> before = sector_digests(path, 512);
  // With DB offered, backuphfsp is accepted and changes nothing. Then originalhfsp is not offered,
  // as the primary is bad, and ends the tool.
  log = run_tool(path, 512, "backuphfsp,originalhfsp", &partition, tool);
  EXPECT_NE(log.find("Bad\n\nBackup volume header\nHFS Ok"), std::string::npos) << log;
  EXPECT_STREQ(boot_tool_options(), "DB");
  EXPECT_EQ(sector_digests(path, 512), before);
}

// A PC disk of three partitions: 0x0C, 0x83 and 0xAF.
std::string three_partition_disk() {
  const std::string path = kvtest::scratch_dir() + "/advanced.img";
  // The old file is removed first because truncate would keep its contents. The partitions follow
  // one another from sector 2048 and end before sector 14336, which is 7 MiB, so they fit in the 8
  // MiB image.
  const auto made = kvtest::run_command("rm -f '" + path + "' && truncate -s 8M '" + path +
                                        "' && printf 'start=2048,size=4096,type=c\\nstart=6144,size=4096,type=83\\n"
                                        "start=10240,size=4096,type=af\\n' | sfdisk -q '" + path + "' 2>&1");
  EXPECT_EQ(made.status, 0) << made.output;
  return path;
}

TEST(AdvancedCommands, NumbersSelectPartitionsAndWordsArePassedOver) {
  const std::string path = three_partition_disk();
  struct step {
    const char* command;
    const char* hint;
    // The text where the cursor must stop, which shows how much was taken. An unknown number is
    // used up and leaves ",2", while an unknown word stays whole, as in "delete,2".
    const char* left;
  };
  // The last valid selection decides the hint: partition 3, of type 0xAF, gives the HFS one, and
  // partition 2, of type 0x83, gives null here and so also clears the hint of partition 3.
  const step steps[] = {
      {"2,list,3", "Locate HFS/HFS+ backup volume header", ""},
      {"3,type,2", nullptr, ""},
      {"3,9,2", "Locate HFS/HFS+ backup volume header", ",2"},
      {"3,boot,delete,2", "Locate HFS/HFS+ backup volume header", "delete,2"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.command);
    disk_record* disk = open_writable(path, 512);
    ASSERT_NE(disk, nullptr);
    disk->scheme = &scheme_i386;
    fstest::LogCapture log;
    const char* cursor = s.command;
    advanced_partition_commands(&cursor, disk, 0);
    disk->release(disk);
    // EXPECT_STREQ takes two null pointers as equal, so the step without a hint needs no case of
    // its own.
    EXPECT_STREQ(advanced_menu_hint(), s.hint) << log.text();
    EXPECT_STREQ(cursor, s.left);
  }
}

// Where the partitions of an sfdisk dump lie: "start=..., size=..." (the search picks its own
// FAT32 type byte and marks the first primary bootable).
std::vector<std::string> dump_partitions(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Partition lines have a blank before the colon; header lines such as "label: dos" do not and
    // are skipped.
    const auto colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    // Starts after the device name, which differs between the two dumps because it contains the
    // path of the image. What is kept runs up to the type, so just the start and size are
    // compared.
    const std::string entry = line.substr(colon + 3);
    out.push_back(entry.substr(0, entry.find(", type=")));
  }
  return out;
}

TEST(RecoveryFlow, SearchWriteAndTheBootSectorToolOfABackupFind) {
  struct flow_case {
    const char* name;
    bool wipe_ntfs_boot;
    const char* command;
  };
  // In the second case the words after the first write are meant for the boot-sector tool, so one
  // text drives the search, the table write and the rebuild in turn.
  const flow_case cases[] = {
      {"table only", false, "search,noconfirm,write"},
      {"NTFS boot sector too", true, "search,noconfirm,write,rebuildbs,noconfirm,write"},
  };
  // The NTFS partition's place in sectors: it starts at 165888 and its last sector, the backup
  // boot sector, is 165888 + 237568 - 1 = 403455.
  const u64 ntfs_start = 165888;
  const u64 ntfs_sectors = 237568;
  for (const flow_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = private_copy(fixture("recovery.img"), "recovery_flow.img");
    // With the primary gone, the backup in the last sector is the boot sector left to find the
    // NTFS partition by.
    if (c.wipe_ntfs_boot) zero_sectors(path, 512, ntfs_start, 1);
    disk_record* disk = open_writable(path, 512);
    ASSERT_NE(disk, nullptr);
    disk->scheme = &scheme_i386;
    // The geometry is set by hand to 255 heads and 63 sectors, the usual values for a PC disk.
    disk->geometry.heads = 255;
    disk->geometry.sectors_per_track = 63;
    fstest::LogCapture log;
    const char* cursor = c.command;
    partition_recovery_flow(disk, nullptr, 1, 0, &cursor, 1, 0);
    disk->release(disk);
    const auto dump = kvtest::run_command("sfdisk -d '" + path + "'");
    std::ifstream truth(fixture("recovery.dump"));
    std::stringstream truth_text;
    truth_text << truth.rdbuf();
    EXPECT_EQ(dump_partitions(dump.output), dump_partitions(truth_text.str())) << log.text();
    if (c.wipe_ntfs_boot) {
      EXPECT_NE(log.text().find("ntfs_boot_sector"), std::string::npos);
      // The first and last sectors must hold the same 512 bytes, so the wiped primary is back and
      // agrees with its backup.
      EXPECT_EQ(fstest::read_image_bytes(path, ntfs_start * 512, 512),
                fstest::read_image_bytes(path, (ntfs_start + ntfs_sectors - 1) * 512, 512));
    }
  }
}

TEST(RecoveryFlow, WriteWithoutNoconfirmWritesNothing) {
  const std::string path = private_copy(fixture("recovery.img"), "recovery_unconfirmed.img");
  const std::vector<u64> before = sector_digests(path, 512);
  disk_record* disk = open_writable(path, 512);
  ASSERT_NE(disk, nullptr);
  disk->scheme = &scheme_i386;
  fstest::LogCapture log;
  // The command is the bare word write; without noconfirm before it, the flow has to log its
  // refusal and leave every sector as it was.
  const char* cursor = "write";
  partition_recovery_flow(disk, nullptr, 0, 0, &cursor, 1, 0);
  disk->release(disk);
  EXPECT_NE(log.text().find("Don't write, no confirmation"), std::string::npos) << log.text();
  EXPECT_EQ(sector_digests(path, 512), before);
}

}  // namespace
