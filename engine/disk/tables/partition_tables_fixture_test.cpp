// The readers against disk images written by fdisk, sfdisk, sgdisk, mkfs.fat and mkntfs: the
// partitions read must be those the writing tool lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"
#ifndef _WIN32
#include "testing/support/run_command.h"
#endif
#include "testing/support/test_paths.h"

namespace {

// One partition as the tool lists it.
struct Listed {
  // For sfdisk and fdisk this is the run of digits that ends the device name; sgdisk prints it as
  // a column of its own.
  u32 number;
  // Start and length count the image's own sectors, so they are multiplied by disk->sector_size
  // before being compared with the byte offsets of a partition_record.
  u64 start;
  u64 sectors;
  std::string type;  // hex type byte (MBR) or sgdisk type code (GPT)
  bool bootable;
  std::string name;
};

std::string table_path(const std::string& name) { return kvtest::fixture_path("tables") + "/" + name; }

std::string read_text(const std::string& name) {
  std::ifstream in(table_path(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// sfdisk -J
std::vector<Listed> parse_sfdisk_json(const std::string& text) {
  // The lazy prefix leaves all the trailing digits to the number group: a node ending in
  // "25.img12" yields 12, because the 25 is not followed by the closing quote. The bootable group
  // is optional, and whether it matched is the flag itself.
  static const std::regex entry(
      R"re("node": "[^"]*?(\d+)",\s*"start": (\d+),\s*"size": (\d+),\s*"type": "([0-9a-f]+)"(,\s*"bootable": true)?)re");
  std::vector<Listed> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({static_cast<u32>(std::stoul(m[1])), std::stoull(m[2]), std::stoull(m[3]), m[4],
                   m[5].matched, ""});
  }
  return out;
}

// sgdisk -p
std::vector<Listed> parse_sgdisk(const std::string& text) {
  // The size column is two words, a figure and a unit, hence the pair of \S+ before the four-digit
  // code. Heading lines fail the match and are skipped.
  static const std::regex row(R"re(^\s+(\d+)\s+(\d+)\s+(\d+)\s+\S+ \S+\s+([0-9A-F]{4})\s+(.*)$)re");
  std::vector<Listed> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const u64 start = std::stoull(m[2]);
    // sgdisk prints the last sector, inclusive, where Listed holds a count: start 2048 and end
    // 4095 give 4095 - 2048 + 1 = 2048 sectors.
    out.push_back({static_cast<u32>(std::stoul(m[1])), start, std::stoull(m[3]) - start + 1, m[4], false, m[5]});
  }
  return out;
}

// fdisk -l -o Device[,Boot],Start,Sectors[,Id]
std::vector<Listed> parse_fdisk(const std::string& text) {
  // The boot mark and the type are both optional, so one pattern serves MBR and GPT listings.
  // Without a type column the greedy sector count takes all its digits and the type stays empty,
  // which expect_gpt_equals relies on.
  static const std::regex row(R"re(^\S+?(\d+)\s+(\*\s+)?(\d+)\s+(\d+)\s*([0-9a-f]*)\s*$)re");
  std::vector<Listed> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line.rfind("Disk ", 0) == 0 || !std::regex_match(line, m, row)) continue;
    out.push_back({static_cast<u32>(std::stoul(m[1])), std::stoull(m[3]), std::stoull(m[4]), m[5], m[2].matched, ""});
  }
  return out;
}

// Owns the opened disk and releases it at the end of the scope. The disk is null when the image
// cannot be opened, so tests assert on it before reading a table.
struct OpenedImage {
  disk_record* disk = nullptr;
  explicit OpenedImage(const std::string& name, u32 sector_size = 512) {
    disk = file_test_availability(table_path(name).c_str(), 0, 0);
    // The sector size is replaced after opening, and no other field of the record is adjusted with
    // it. Readers and comparisons then both scale by the new size: sector 256 of a 4096-byte image
    // is byte 1048576.
    if (disk != nullptr && sector_size != disk->sector_size) disk->sector_size = sector_size;
  }
  ~OpenedImage() {
    if (disk != nullptr) disk->release(disk);
  }
};

// The partitions a PC table lists: primaries, the extended partition and logicals, not the links.
std::vector<partition_record*> pc_partitions(const partition_list* list) {
  // The pointers still belong to the list, so the result is usable only until the list is freed.
  std::vector<partition_record*> out;
  for (partition_record* p : kvtest::partitions_of(list))
    if (p->status != STATUS_EXT_NESTED) out.push_back(p);
  return out;
}

// With check_chs, every entry's CHS addresses must agree with its LBA (images of whole cylinders).
void expect_pc_table_equals(const partition_list* list, const disk_record* disk, std::vector<Listed> listed,
                            bool check_chs, std::size_t limit = 0) {
  auto parts = pc_partitions(list);
  // The limit trims the tool's listing, not the partitions read. A reader that returned more than
  // the limit therefore still fails the size comparison below.
  if (limit != 0 && listed.size() > limit) listed.resize(limit);
  // Without this check, an empty or unparsed listing would agree with a reader that found nothing.
  ASSERT_FALSE(listed.empty()) << "the tool listed nothing: no ground truth";
  ASSERT_EQ(parts.size(), listed.size());
  // Partitions are matched by number, since the two lists need not run in the same sequence. If
  // the reader repeated a number, the two would share one key, and some listed number would then
  // be missing from the map.
  std::map<u32, partition_record*> by_order;
  for (partition_record* p : parts) by_order[p->order] = p;
  for (const Listed& l : listed) {
    SCOPED_TRACE(l.number);
    ASSERT_EQ(by_order.count(l.number), 1u);
    const partition_record* p = by_order[l.number];
    EXPECT_EQ(p->part_offset, l.start * disk->sector_size);
    EXPECT_EQ(p->part_size, l.sectors * disk->sector_size);
    EXPECT_EQ(p->type_i386, std::stoul(l.type, nullptr, 16));
    // The type is tested before the number: an extended partition sits in one of the four MBR
    // slots and would otherwise be expected as a primary. The boot flag counts only for numbers 1
    // to 4, so a logical is expected as STATUS_LOGICAL with or without it.
    const bool extended = p->type_i386 == 0x05 || p->type_i386 == 0x0F || p->type_i386 == 0x85;
    const int status = extended ? STATUS_EXT
                       : l.number >= 5 ? STATUS_LOGICAL
                       : l.bootable    ? STATUS_PRIMARY_BOOT
                                       : STATUS_PRIMARY;
    EXPECT_EQ(p->status, status);
    if (check_chs) { EXPECT_EQ(p->error_code, 0) << errmsg_i386_entry2partition(p->error_code); }
  }
}

#ifndef _WIN32
// The tools that check the rewritten tables run on the build machine.
bool same_listing(const std::vector<Listed>& a, const std::vector<Listed>& b) {
  // The comparison depends on order. Device paths are not part of Listed, so a scratch file and
  // the original image can compare equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].number != b[i].number || a[i].start != b[i].start || a[i].sectors != b[i].sectors ||
        a[i].type != b[i].type || a[i].bootable != b[i].bootable || a[i].name != b[i].name)
      return false;
  return true;
}

std::vector<u8> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream is opened at its end, so tellg gives the size. It gives -1 when the file did not
  // open, which becomes an empty vector for the caller to assert on.
  std::vector<u8> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Sectors are 512 bytes here whatever the disk says, and the range must lie within the buffer.
void zero_sectors(std::vector<u8>& bytes, u64 first, u64 count) {
  std::fill(bytes.begin() + first * 512, bytes.begin() + (first + count) * 512, 0);
}

// A tool-made table is read, wiped and written again: the tool lists the same partitions, its
// check is clean, and no byte outside the table sectors changed.
TEST(TableImages, TablesReadWipedAndWrittenAgainReadBackInTheTools) {
  struct Case {
    const char* image;
    const char* listing;
    const partition_scheme* scheme;
  } cases[] = {
      {"mbr_logicals25.img", "mbr_logicals25.json", &scheme_i386},
      {"gpt.img", "gpt.sgdisk", &scheme_gpt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::vector<u8> bytes = file_bytes(table_path(c.image));
    ASSERT_FALSE(bytes.empty());
    const u64 sectors = bytes.size() / 512;
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
    disk->scheme = c.scheme;
    partition_list* list = c.scheme->read_table(disk, 0, 0);
    // The chain's links are the writer's to place; the rest is written as read.
    std::vector<partition_record*> kept;
    // Sector 0 holds the MBR. The loop adds the first sector of the extended partition and of each
    // link, where the chain's boot records lie. Only the PC branch uses this list for wiping.
    std::vector<u64> table_sectors{0};
    for (partition_record* p : kvtest::partitions_of(list)) {
      if (p->status == STATUS_EXT_NESTED || p->status == STATUS_EXT) table_sectors.push_back(p->part_offset / 512);
      if (p->status != STATUS_EXT_NESTED) kept.push_back(p);
    }
    partition_list* to_write = nullptr;
    for (partition_record* p : kept) {
      int listed;
      // The second list has nodes of its own around the records of the first, which is why it is
      // freed with partition_list_free_nodes, and before the list that owns the records.
      to_write = partition_list_insert(to_write, p, 1, &listed);
    }
    auto& state = kvtest::memory_disk_state(disk);
    if (c.scheme == &scheme_gpt) {
      // The primary GPT takes sectors 0 to 33: protective MBR, header and 32 sectors of entries
      // (128 entries of 128 bytes are 16384 bytes). The backup has no MBR, so it takes the last
      // 33.
      zero_sectors(state.bytes, 0, 34);
      zero_sectors(state.bytes, sectors - 33, 33);
    } else {
      for (u64 sector : table_sectors) zero_sectors(state.bytes, sector, 1);
    }
    // The baseline is taken after wiping, so it differs from the written image only by what
    // write_table does.
    const std::vector<u8> wiped = state.bytes;
    ASSERT_EQ(c.scheme->write_table(disk, to_write, 0, 0), 0);
    std::vector<u8> outside = state.bytes;
    for (const auto& [offset, count] : state.writes) {
      // Both ranges are half-open, so a write ending exactly where a partition starts is allowed.
      // The extended partition is left out because its boot records have to be written inside it.
      for (const partition_record* p : kept)
        if (p->status != STATUS_EXT)
          EXPECT_FALSE(offset < p->part_offset + p->part_size && offset + count > p->part_offset) << offset;
      // Each recorded write is undone in the copy. Whatever still differs from the baseline
      // afterwards was changed without being recorded.
      std::copy(wiped.begin() + offset, wiped.begin() + offset + count, outside.begin() + offset);
    }
    EXPECT_TRUE(outside == wiped);
    partition_list_free_nodes(to_write);
    partition_list_free(list);

    const std::string path = kvtest::scratch_dir() + "/rewritten.img";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // tool opens it. Each case overwrites the file of the one before.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(state.bytes.data()), static_cast<std::streamsize>(state.bytes.size()));
    if (c.scheme == &scheme_gpt) {
      // Fresh and stored output go through the same parser, so only the listed partitions are
      // compared, not the text around them.
      EXPECT_TRUE(same_listing(parse_sgdisk(kvtest::run_command("sgdisk -p " + path).output),
                               parse_sgdisk(read_text(c.listing))));
      EXPECT_NE(kvtest::run_command("sgdisk -v " + path).output.find("No problems found"), std::string::npos);
    } else {
      EXPECT_TRUE(same_listing(parse_sfdisk_json(kvtest::run_command("sfdisk -J " + path).output),
                               parse_sfdisk_json(read_text(c.listing))));
      EXPECT_EQ(kvtest::run_command("sfdisk -V " + path).status, 0);
    }
  }
}
#endif

struct DetectCase {
  const char* image;
  const partition_scheme* scheme;
  // Null when no table was recognised; the disk must still end up with the scheme above.
  const partition_scheme* detected;
};

TEST(TableImages, AutodetectionChoosesTheSchemeOfEachImage) {
  const DetectCase cases[] = {
      {"mbr_logicals25.img", &scheme_i386, &scheme_i386},
      {"mbr_chs.img", &scheme_i386, &scheme_i386},
      {"gpt.img", &scheme_gpt, &scheme_gpt},  // its protective MBR shields a GPT
      {"gpt_bad_primary.img", &scheme_gpt, &scheme_gpt},
      {"blank_64m.img", &scheme_i386, nullptr},
      {"blank_3t.img", &scheme_gpt, nullptr},
      {"humax.img", &scheme_humax, &scheme_humax},
      {"xbox.img", &scheme_xbox, &scheme_xbox},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.image);
    OpenedImage image(c.image);
    ASSERT_NE(image.disk, nullptr);
    autodetect_partition_scheme(image.disk);
    // The two blank images separate these checks: both detect nothing, yet one must be given the
    // PC scheme and the other GPT.
    EXPECT_EQ(image.disk->scheme, c.scheme);
    EXPECT_EQ(image.disk->detected_scheme, c.detected);
  }
}

TEST(TableImages, MbrWithTwentyFiveLogicalsReadsLikeSfdiskLists) {
  OpenedImage image("mbr_logicals25.img");
  ASSERT_NE(image.disk, nullptr);
  partition_list* list = read_table_i386(image.disk, 0, 0);
  expect_pc_table_equals(list, image.disk, parse_sfdisk_json(read_text("mbr_logicals25.json")), true);
  partition_list_free(list);
}

TEST(TableImages, TwentySixthLogicalIsNotRead) {
  OpenedImage image("mbr_logicals26.img");
  ASSERT_NE(image.disk, nullptr);
  const auto listed = parse_sfdisk_json(read_text("mbr_logicals26.json"));
  // Logicals are numbered from 5, so 26 of them reach number 30. The walk stops before
  // PC_LOGICAL_LIMIT, which is 30, leaving 5 to 29: 25 logicals beside the 3 other entries.
  ASSERT_EQ(listed.size(), 3u + 26);
  partition_list* list = read_table_i386(image.disk, 0, 0);
  expect_pc_table_equals(list, image.disk, listed, true, 3 + 25);
  partition_list_free(list);
}

TEST(TableImages, PartitionPastCylinder1023KeepsItsChsSentinels) {
  OpenedImage image("mbr_chs.img");
  ASSERT_NE(image.disk, nullptr);
  partition_list* list = read_table_i386(image.disk, 0, 0);
  // With the CHS check on, an entry whose address is pinned at cylinder 1023 must still come back
  // with error_code 0.
  expect_pc_table_equals(list, image.disk, parse_sfdisk_json(read_text("mbr_chs.json")), true);
  partition_list_free(list);
}

TEST(TableImages, FourKibSectorMbrReadsLikeFdiskLists) {
  OpenedImage image("mbr_4k.img", 4096);
  ASSERT_NE(image.disk, nullptr);
  partition_list* list = read_table_i386(image.disk, 0, 0);
  expect_pc_table_equals(list, image.disk, parse_fdisk(read_text("mbr_4k.fdisk")), false);
  partition_list_free(list);
}

void expect_gpt_equals(const partition_list* list, const disk_record* disk, const std::vector<Listed>& listed) {
  // An sgdisk code absent from this map makes codes.at throw, so a new image with another
  // partition type needs its code added here.
  const std::map<std::string, guid_bytes> codes = {
      {"0700", GPT_TYPE_MS_DATA}, {"8300", guid_from_text("0FC63DAF-8483-4772-8E79-3D69D8477DE4")}};
  auto parts = kvtest::partitions_of(list);
  ASSERT_FALSE(listed.empty()) << "the tool listed nothing: no ground truth";
  ASSERT_EQ(parts.size(), listed.size());
  // Unlike the PC comparison this one goes by position, so the reader must return partitions in
  // the tool's order.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(listed[i].number);
    EXPECT_EQ(parts[i]->order, listed[i].number);
    EXPECT_EQ(parts[i]->part_offset, listed[i].start * disk->sector_size);
    EXPECT_EQ(parts[i]->part_size, listed[i].sectors * disk->sector_size);
    EXPECT_EQ(parts[i]->status, STATUS_PRIMARY);
    // An fdisk listing without a type column has no names either, so an empty type switches off
    // both this check and the next.
    if (!listed[i].type.empty()) { EXPECT_TRUE(guid_equal(parts[i]->type_guid, codes.at(listed[i].type))); }
    if (!listed[i].type.empty()) { EXPECT_EQ(parts[i]->partition_name, listed[i].name); }
  }
}

TEST(TableImages, GptReadsLikeSgdiskLists) {
  OpenedImage image("gpt.img");
  ASSERT_NE(image.disk, nullptr);
  image.disk->scheme = &scheme_gpt;
  partition_list* list = read_table_gpt(image.disk, 0, 0);
  expect_gpt_equals(list, image.disk, parse_sgdisk(read_text("gpt.sgdisk")));
  // The right partitions alone would not show which header they came from; the missing message
  // shows that the reader did not turn to the backup.
  EXPECT_EQ(kvtest::text_buffer_text().find("Trying alternate GPT"), std::string::npos);
  partition_list_free(list);
}

TEST(TableImages, DamagedPrimaryGptIsReadFromTheBackup) {
  OpenedImage image("gpt_bad_primary.img");
  ASSERT_NE(image.disk, nullptr);
  image.disk->scheme = &scheme_gpt;
  partition_list* list = read_table_gpt(image.disk, 0, 0);
  expect_gpt_equals(list, image.disk, parse_sgdisk(read_text("gpt_bad_primary.sgdisk")));
  const std::string text = kvtest::text_buffer_text();
  // Both messages are required, so the test also pins down the reason for using the backup: the
  // primary header's checksum.
  EXPECT_NE(text.find("Bad GPT partition, invalid header checksum.\n"), std::string::npos);
  EXPECT_NE(text.find("Trying alternate GPT\n"), std::string::npos);
  partition_list_free(list);
}

TEST(TableImages, FourKibSectorGptReadsLikeFdiskLists) {
  OpenedImage image("gpt_4k.img", 4096);
  ASSERT_NE(image.disk, nullptr);
  image.disk->scheme = &scheme_gpt;
  partition_list* list = read_table_gpt(image.disk, 0, 0);
  expect_gpt_equals(list, image.disk, parse_fdisk(read_text("gpt_4k.fdisk")));
  partition_list_free(list);
}

TEST(TableImages, HumaxAndXBoxDisks) {
  OpenedImage humax("humax.img");
  ASSERT_NE(humax.disk, nullptr);
  partition_list* list = scheme_humax.read_table(humax.disk, 0, 0);
  auto parts = kvtest::partitions_of(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->part_offset, 2048u * 512);
  // The second partition found carries number 3, so the reader must not renumber partitions
  // consecutively.
  EXPECT_EQ(parts[1]->order, 3u);
  EXPECT_EQ(parts[1]->part_size, 16384u * 512);
  partition_list_free(list);

  OpenedImage xbox("xbox.img");
  ASSERT_NE(xbox.disk, nullptr);
  list = scheme_xbox.read_table(xbox.disk, 0, 0);
  parts = kvtest::partitions_of(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->upart_type, UP_FATX);
  // The last partition must end exactly at 1 GiB, byte 1073741824.
  EXPECT_EQ(parts[1]->part_offset + parts[1]->part_size, 1ull << 30);
  partition_list_free(list);
}

}  // namespace
