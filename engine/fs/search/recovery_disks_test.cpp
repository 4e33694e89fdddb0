// Disks whose table a deep search must give back whole, end to end on image files: the job's
// proposal is written, and the Debian tools must find a table of the disk's own kind listing every
// partition at its start, and a clean file system in each. The search itself writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/job_messages.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_jobs.h"
#include "engine/fs/search/search_test_support.h"
#include "testing/support/log_capture.h"
#include "testing/support/run_command.h"
#include "testing/support/test_paths.h"

namespace {

using searchtest::Span;

std::string fixture(const std::string& name) { return kvtest::fixture_path("recovery/" + name); }
std::string scratch(const std::string& name) { return kvtest::scratch_dir() + "/" + name; }

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies bytes [offset, offset + size) of a sparse file into a new sparse file of that size,
// reading only its data extents (a 3 TiB image holds a few MiB).
void copy_extents(const std::string& from, u64 offset, u64 size, const std::string& to) {
  const int src = open(from.c_str(), O_RDONLY);
  const int dst = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(src, 0) << from;
  ASSERT_GE(dst, 0) << to;
  ASSERT_EQ(ftruncate(dst, static_cast<off_t>(size)), 0);
  std::vector<char> buffer(1 << 20);
  for (u64 at = offset; at < offset + size;) {
    const off_t data = lseek(src, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 || static_cast<u64>(data) >= offset + size) break;
    const u64 hole = std::min<u64>(static_cast<u64>(lseek(src, data, SEEK_HOLE)), offset + size);
    for (u64 p = static_cast<u64>(data); p < hole;) {
      const ssize_t n = pread(src, buffer.data(), std::min<u64>(buffer.size(), hole - p), static_cast<off_t>(p));
      ASSERT_GT(n, 0);
      ASSERT_EQ(pwrite(dst, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(p - offset)), n);
      p += static_cast<u64>(n);
    }
    at = hole;
  }
  close(src);
  close(dst);
}

// A digest of a sparse file's size and of the bytes of its data extents.
u64 digest_of(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const u64 size = static_cast<u64>(lseek(fd, 0, SEEK_END));
  u64 hash = 1469598103934665603ull ^ size;
  std::vector<unsigned char> buffer(1 << 20);
  for (u64 at = 0; at < size;) {
    const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) break;
    const u64 hole = static_cast<u64>(lseek(fd, data, SEEK_HOLE));
    for (u64 p = static_cast<u64>(data); p < hole;) {
      const ssize_t n = pread(fd, buffer.data(), std::min<u64>(buffer.size(), hole - p), static_cast<off_t>(p));
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[static_cast<std::size_t>(i)] != 0) hash = (hash ^ (p + static_cast<u64>(i)) ^ buffer[i]) * 1099511628211ull;
      p += static_cast<u64>(n);
    }
    at = hole;
  }
  close(fd);
  return hash;
}

partition_list* final_list = nullptr;
int final_messages = 0;
std::intptr_t take_final(job_window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == WM_DEEP_SEARCH_PROGRESS && wparam == DEEP_SEARCH_FINISHED) {
    ++final_messages;
    final_list = reinterpret_cast<partition_list*>(lparam);
  }
  return 0;
}

int writes_seen = 0;
int (*device_write)(disk_record*, const void*, u32, u64) = nullptr;
int counting_write(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  ++writes_seen;
  return device_write(disk, buffer, count, offset);
}

// The deep search job as the exported start runs it: the scheme chosen, the table read as hints.
partition_list* deep_search(disk_record* disk) {
  final_list = nullptr;
  final_messages = 0;
  set_job_message_receiver(take_final);
  autodetect_partition_scheme(disk);
  partition_list* table = disk->scheme->read_table != nullptr ? disk->scheme->read_table(disk, 2, 1) : nullptr;
  int window = 0;
  deep_search_job(disk, table, &window);
  partition_list_free(table);
  set_job_message_receiver(nullptr);
  EXPECT_EQ(final_messages, 1);
  return final_list;
}

enum class Listing { sgdisk, sfdisk, fdisk_4k };

// The partitions the partitioning tool lists, in bytes.
std::vector<Span> listed(Listing kind, const std::string& text) {
  if (kind == Listing::sgdisk) return searchtest::sgdisk_partitions_in(text);
  if (kind == Listing::sfdisk) return searchtest::sfdisk_partitions_in(text);
  std::vector<Span> spans;
  const std::regex row(R"(\.img\d+\s+(\d+)\s+(\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
    spans.push_back({std::stoull((*it)[1]) * 4096, std::stoull((*it)[2]) * 4096});
  return spans;
}

std::vector<Span> proposed(const partition_list* list) {
  std::vector<Span> spans;
  for (const partition_list* n = list; n != nullptr; n = n->next)
    if (n->part->status != STATUS_EXT) spans.push_back({n->part->part_offset, n->part->part_size});
  return spans;
}

const char* checker_of(const partition_record* p) {
  switch (p->upart_type) {
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32: return "fsck.fat -n";
    case UP_NTFS: return "ntfsfix -n";
    case UP_EXFAT: return "fsck.exfat -n";
    default: return nullptr;
  }
}

// Checks each proposed partition's file system on a copy of its bytes. A volume found from its
// backup boot sector still has its damaged first sector; the copy gets the backup in its place,
// so the check shows that the backup names a clean volume at exactly this start and size.
void check_file_systems(const std::string& image, const partition_list* list, u32 sector_size) {
  for (const partition_list* n = list; n != nullptr; n = n->next) {
    const partition_record* p = n->part;
    const char* checker = checker_of(p);
    if (checker == nullptr) continue;
    const std::string part = scratch("part.img");
    copy_extents(image, p->part_offset, p->part_size, part);
    if (p->boot_offset != 0) {
      std::vector<char> backup(sector_size);
      const int fd = open(part.c_str(), O_RDWR);
      ASSERT_EQ(pread(fd, backup.data(), backup.size(), static_cast<off_t>(p->boot_offset)),
                static_cast<ssize_t>(backup.size()));
      ASSERT_EQ(pwrite(fd, backup.data(), backup.size(), 0), static_cast<ssize_t>(backup.size()));
      close(fd);
    }
    const kvtest::CommandResult checked = kvtest::run_command(std::string(checker) + " " + part + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checker << " at " << p->part_offset << "\n" << checked.output;
    unlink(part.c_str());
  }
}

struct Disk {
  const char* name;
  Listing listing;
  const partition_scheme* kind;  // the table the disk gets back
  u32 sector_size;               // its own units
};

void PrintTo(const Disk& disk, std::ostream* out) { *out << disk.name; }

class RecoveryDisks : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override { set_header_log_folder(kvtest::scratch_dir().c_str()); }
  void TearDown() override { set_header_log_folder(nullptr); }
};

TEST_P(RecoveryDisks, DeepSearchWritesTheTableBackWhole) {
  const Disk& d = GetParam();
  const std::string name = d.name;
  const std::string copy = scratch(name + ".img");
  copy_extents(fixture(name + ".img"), 0, static_cast<u64>(std::filesystem::file_size(fixture(name + ".img"))), copy);
  const char* listing_suffix = d.listing == Listing::sgdisk ? ".sgdisk" : d.listing == Listing::sfdisk ? ".json" : ".fdisk";
  const std::vector<Span> truth = listed(d.listing, text_of(fixture(name + listing_suffix)));
  ASSERT_FALSE(truth.empty());
  const u64 before = digest_of(copy);

  kvtest::LogCapture log;
  disk_record* disk = file_test_availability(copy.c_str(), 0, DISK_ACCESS_READ_WRITE);
  ASSERT_NE(disk, nullptr);
  device_write = disk->write_at;
  disk->write_at = counting_write;
  writes_seen = 0;
  partition_list* list = deep_search(disk);
  EXPECT_EQ(writes_seen, 0);
  EXPECT_EQ(digest_of(copy), before);
  EXPECT_EQ(disk->scheme, d.kind);
  EXPECT_EQ(disk->sector_size, d.sector_size);
  std::string why;
  EXPECT_TRUE(searchtest::same_partitions(truth, proposed(list), &why)) << why;
  EXPECT_EQ(write_found_table(disk, list), 1);
  disk->release(disk);

  std::string written;
  if (d.kind == &scheme_gpt && d.sector_size == 512) {
    const kvtest::CommandResult verified = kvtest::run_command("sgdisk -v " + copy + " 2>&1");
    EXPECT_EQ(verified.status, 0);
    EXPECT_NE(verified.output.find("No problems found"), std::string::npos) << verified.output;
    written = kvtest::run_command("sgdisk -p " + copy).output;
  } else if (d.kind == &scheme_gpt) {
    written = kvtest::run_command("fdisk -b 4096 -l -o Device,Start,Sectors " + copy + " 2>&1").output;
    EXPECT_NE(written.find("Disklabel type: gpt"), std::string::npos) << written;
    EXPECT_EQ(written.find("corrupt"), std::string::npos) << written;
  } else {
    EXPECT_EQ(kvtest::run_command("sfdisk -V " + copy).status, 0);
    written = kvtest::run_command("sfdisk -J " + copy).output;
  }
  EXPECT_TRUE(searchtest::same_partitions(truth, listed(d.listing, written), &why)) << why;
  // blkid sees the table it saw in the disk as the partitioning tool made it (on an image file it
  // takes 512-byte sectors, so a 4096-byte GPT shows it only its protective MBR).
  EXPECT_EQ(kvtest::run_command("blkid -p -o value -s PTTYPE " + copy).output, text_of(fixture(name + ".blkid")));
  check_file_systems(copy, list, d.sector_size);
  partition_list_free(list);
  unlink(copy.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RecoveryDisks,
    ::testing::Values(
        // An intact GPT with one entry deleted is read as GPT, not through its protective MBR.
        Disk{"gpt_deleted", Listing::sgdisk, &scheme_gpt, 512},
        // A partition past 2^32 sectors keeps its whole size.
        Disk{"gpt_3t", Listing::sgdisk, &scheme_gpt, 512},
        // Five back to back leave no room for an EBR: GPT holds them.
        Disk{"gpt_five", Listing::sgdisk, &scheme_gpt, 512},
        // The stale whole-disk NTFS, found only from its backup, goes alone.
        Disk{"repartitioned", Listing::sfdisk, &scheme_i386, 512},
        // Opened with 512-byte sectors, searched again in the 4096 bytes its boot sectors claim.
        Disk{"gpt_4k", Listing::fdisk_4k, &scheme_gpt, 4096},
        // Two volumes come back from their backup boot sectors, each at its own start.
        Disk{"zeroed_first", Listing::sfdisk, &scheme_i386, 512}),
    [](const ::testing::TestParamInfo<Disk>& info) { return std::string(info.param.name); });

// The rewritten GPT keeps the GUIDs the disk's own table still lists: the disk's, and those of
// the partitions that table held.
TEST(RecoveryGuids, RewrittenGptKeepsTheReadableGuids) {
  const std::string copy = scratch("guids.img");
  copy_extents(fixture("gpt_deleted.img"), 0, std::filesystem::file_size(fixture("gpt_deleted.img")), copy);
  set_header_log_folder(kvtest::scratch_dir().c_str());
  kvtest::LogCapture log;
  disk_record* disk = file_test_availability(copy.c_str(), 0, DISK_ACCESS_READ_WRITE);
  ASSERT_NE(disk, nullptr);
  partition_list* list = deep_search(disk);
  ASSERT_EQ(write_found_table(disk, list), 1);
  partition_list_free(list);
  disk->release(disk);
  set_header_log_folder(nullptr);

  const std::regex uuid(R"re("uuid":\s*"([0-9A-F-]+)")re");
  const std::regex id(R"re("id":\s*"([0-9A-F-]+)")re");
  auto uuids = [&](const std::string& text) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), uuid); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  };
  const std::string made = text_of(fixture("gpt_deleted.json"));
  const std::string rewritten = kvtest::run_command("sfdisk -J " + copy).output;
  const std::vector<std::string> before = uuids(made);
  const std::vector<std::string> after = uuids(rewritten);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);  // its entry was deleted: nothing to keep
  EXPECT_EQ(after[2], before[2]);
  std::smatch made_id;
  std::smatch rewritten_id;
  ASSERT_TRUE(std::regex_search(made, made_id, id));
  ASSERT_TRUE(std::regex_search(rewritten, rewritten_id, id));
  EXPECT_EQ(rewritten_id[1], made_id[1]);
  unlink(copy.c_str());
}

}  // namespace
