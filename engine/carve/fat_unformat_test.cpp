/*
 * Checks the unformat pass on small volumes built in memory and on one image fixture. old_volume
 * writes folders and file contents at chosen clusters, unformat_run carries out the pass into a
 * fresh folder, and files_below reads the result back for comparison. Two tests call
 * fat_unformat_directory directly, to parse a folder a second time or to confine a file size limit
 * to that call. Expected names and counts follow from the fixed layout of 1024-byte clusters with
 * cluster 2 at sector 100.
 */
#include "engine/carve/fat_unformat.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/carve/carving_test_support.h"
#include "ondisk/byte_order.h"
#include "engine/disk/tables/default_scheme.h"
#include "testing/support/log_capture.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 CLUSTER = 1024;  // two 512-byte sectors
constexpr u64 DATA_SECTOR = 100;  // cluster 2, from the partition's start

struct planted {
  std::string name;  // long name when it is not a plain 8.3 name
  u32 cluster;
  std::vector<u8> bytes;
};

// A reformatted volume's data area, built by hand: folders at the clusters given, each with
// its "." and ".." and the files planted in it.
class old_volume {
 public:
  // The bytes are sized once and not resized while folders are added, so pointers into them stay
  // valid.
  old_volume(u64 part_offset, u64 part_size) : part_offset_(part_offset), bytes_(part_offset + part_size) {}

  // Cluster 10 of a partition at 0 lies at 51200 + 8 * 1024 = 59392, which is sector 116.
  u64 cluster_offset(u32 cluster) const { return part_offset_ + DATA_SECTOR * 512 + u64{cluster - 2} * CLUSTER; }

  // Long-name slots count as entries too. Together they must stay within the 32 slots of one
  // 1024-byte cluster, or they run into the next cluster.
  void folder(u32 cluster, u32 parent, const std::vector<planted>& files, const std::vector<std::pair<std::string, u32>>& subfolders = {}) {
    u8* at = &bytes_[cluster_offset(cluster)];
    entry(at, ".          ", 0x10, cluster, 0);
    entry(at + 32, "..         ", 0x10, parent, 0);
    unsigned slot = 2;
    unsigned n = 0;
    for (const auto& sub : subfolders) {
      char short_name[12];
      // Pads or cuts the name to 8 characters and adds a blank extension, 11 in total: "SUB" is
      // followed by 8 spaces.
      std::snprintf(short_name, sizeof short_name, "%-8.8s   ", sub.first.c_str());
      entry(at + 32 * slot++, short_name, 0x10, sub.second, 0);
    }
    for (const planted& f : files) {
      char short_name[12];
      // Gives F0000000BIN, F0000001BIN and so on, so short names differ within a folder even where
      // the long names are equal.
      std::snprintf(short_name, sizeof short_name, "F%07uBIN", n++);
      slot = long_name(at, slot, f.name, short_name);
      entry(at + 32 * slot++, short_name, 0x20, f.cluster, static_cast<u32>(f.bytes.size()));
      std::memcpy(&bytes_[cluster_offset(f.cluster)], f.bytes.data(), f.bytes.size());
    }
  }
  std::vector<u8> take() { return std::move(bytes_); }

 private:
  static void entry(u8* at, const char* name, u8 attribute, u32 cluster, u32 size) {
    std::memcpy(at, name, 11);
    at[11] = attribute;
    // FAT splits the cluster number: the high half is at byte 20, the low half at byte 26.
    put_le16(at + 20, static_cast<u16>(cluster >> 16));
    put_le16(at + 26, static_cast<u16>(cluster));
    put_le32(at + 28, size);
  }
  // Long-name slots before the short entry; returns the short entry's slot.
  static unsigned long_name(u8* at, unsigned slot, const std::string& name, const char* short_name) {
    u8 sum = 0;
    // The standard short-name checksum, which ties long-name slots to their short entry: rotate
    // right by one bit, then add the next character. For F0000000BIN it starts 0x46, 0x53, 0xD9.
    for (int i = 0; i < 11; ++i) sum = static_cast<u8>(((sum & 1) << 7) + (sum >> 1) + static_cast<u8>(short_name[i]));
    std::vector<u16> units(name.begin(), name.end());
    // The terminator counts as a unit and the rest is filled with 0xFFFF: a name of 13 characters
    // becomes 26 units and takes two slots.
    units.push_back(0);
    while (units.size() % 13 != 0) units.push_back(0xFFFF);
    const unsigned count = static_cast<unsigned>(units.size() / 13);
    // Byte positions of the 13 UTF-16 units in a slot. The gaps leave room for the attribute at
    // 11, the checksum at 13 and the cluster field at 26.
    static constexpr int places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // The last part of the name comes first on disk, marked with 0x40: two slots are numbered
    // 0x42, then 0x01.
    for (unsigned k = count; k >= 1; --k) {
      u8* e = at + 32 * slot++;
      e[0] = static_cast<u8>(k | (k == count ? 0x40 : 0));
      e[11] = 0x0F;
      e[13] = sum;
      for (int c = 0; c < 13; ++c) put_le16(e + places[c], units[(k - 1) * 13 + c]);
    }
    return slot;
  }

  u64 part_offset_;
  std::vector<u8> bytes_;
};

std::vector<u8> pattern(std::size_t size, u8 seed) {
  std::vector<u8> bytes(size);
  // i * 7 alone repeats every 256 bytes. The i >> 9 term shifts the values from one 512-byte
  // sector to the next, so swapped sectors show up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(seed + i * 7 + (i >> 9));
  return bytes;
}

// Every regular file below root, by path relative to it.
std::map<std::string, std::vector<u8>> files_below(const fs::path& root) {
  std::map<std::string, std::vector<u8>> files;
  // A run that saved nothing makes no folder; that gives an empty map instead of an exception.
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), root).string()] = std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

struct unformat_run {
  carvetest::RunFixture fixture;
  fs::path dir;
  std::string output;
  std::string log;
  unformat_run(std::vector<u8> bytes, u64 part_offset, u64 part_size)
      : fixture(std::move(bytes), 512, part_offset, part_size) {
    // The fixture's folder ends with a separator, so parent_path only strips that and yields the
    // folder itself.
    dir = fs::path(fixture.folder).parent_path();
    output = (dir / "recup").string();
    // The run keeps a pointer into output, so output must not change after this.
    fixture.run.output_folder = output.c_str();
    fixture.run.folder_number = 1;
    fixture.run.status = STATUS_UNFORMAT;
  }
  void go() {
    kvtest::LogCapture capture(0x3ff);
    EXPECT_EQ(fat_unformat(&fixture.run, &fixture.options, &fixture.list), 0);
    log = capture.text();
  }
  std::map<std::string, std::vector<u8>> saved() const { return files_below(dir / "recup.1"); }
};

TEST(FatUnformat, FolderFilesComeBackUnderTheirNamesInsideTheFolder) {
  old_volume v(0, 4 << 20);
  // Names that would leave the folder or that Windows reserves, and two equal ones. Their contents
  // differ in size, so each file can be recognised whatever name it was saved under.
  const std::vector<planted> hostile = {
      {"..", 40, pattern(700, 1)},
      {"CON", 42, pattern(1500, 2)},
      {"trailing. . .", 44, pattern(10, 3)},
      {"../../escape", 46, pattern(2000, 4)},
      {"same name.txt", 50, pattern(300, 5)},
      {"same name.txt", 52, pattern(400, 6)},
  };
  v.folder(10, 0, hostile, {{"SUB", 12}});
  v.folder(12, 10, {{"inner file.dat", 60, pattern(5000, 7)}});
  v.folder(14, 0, {{"third.bin", 70, pattern(3000, 8)}});
  unformat_run r(v.take(), 0, 4 << 20);
  r.go();
  EXPECT_EQ(r.fixture.run.block_size, CLUSTER) << r.log;
  // Six files from folder 10 and one each from folders 12 and 14.
  EXPECT_EQ(r.fixture.run.files_saved, 8u);
  // Only the run's folder is there, and only under it.
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(r.dir)) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"recup.1"}));
  const auto saved = r.saved();
  std::multiset<std::vector<u8>> contents;
  for (const auto& [path, bytes] : saved) contents.insert(bytes);
  // Compared by content, as the exact replacement for an unusable name is not what this test
  // fixes.
  for (const planted& p : hostile) EXPECT_EQ(contents.count(p.bytes), 1u) << p.name;
  EXPECT_EQ(saved.count("inode_10/same name.txt"), 1u);
  // The second of two same names is named after its first sector, relative to the partition.
  const std::string second = "inode_10/f" + std::string("0000200") + "-same name.txt";
  // Cluster 52 is 50 clusters of 2 sectors past sector 100, hence sector 200.
  ASSERT_EQ(saved.count(second), 1u) << r.log;
  EXPECT_EQ(saved.at(second), hostile[5].bytes);
  EXPECT_EQ(saved.at("inode_12/inner file.dat"), pattern(5000, 7));
  EXPECT_EQ(saved.at("inode_14/third.bin"), pattern(3000, 8));
  EXPECT_TRUE(fs::is_directory(r.dir / "recup.1" / "inode_10" / "inode_12_SUB"));
}

TEST(FatUnformat, SecondRunKeepsTheFirstRunsFiles) {
  old_volume v(0, 4 << 20);
  v.folder(10, 0, {{"a.txt", 40, pattern(100, 1)}, {"a.txt", 42, pattern(200, 2)}});
  v.folder(12, 0, {{"b.txt", 44, pattern(300, 3)}});
  const std::vector<u8> bytes = v.take();
  unformat_run r(bytes, 0, 4 << 20);
  r.go();
  EXPECT_EQ(r.fixture.run.files_saved, 3u);
  // The same folder again, as when a directory is parsed twice.
  const unformat_volume volume{r.fixture.disk, &r.fixture.partition, DATA_SECTOR * 512, CLUSTER, 2000,
                               r.output.c_str(), 1};
  // Folder 10 is 8 clusters past cluster 2.
  const u64 at = DATA_SECTOR * 512 + 8 * CLUSTER;
  // The 65536 bytes also cover folder 12, 2048 bytes further on. A result of 2 shows that its file
  // was not taken as part of this folder.
  EXPECT_EQ(fat_unformat_directory(volume, bytes.data() + at, 65536, at, nullptr), 2u);
  const auto saved = r.saved();
  // The first run left a.txt, f0000180-a.txt and b.txt. Now cluster 40's file becomes
  // f0000176-a.txt, and cluster 42's must find yet another name because f0000180-a.txt is taken: 3
  // + 2 = 5.
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved.at("inode_10/a.txt"), pattern(100, 1));
}

TEST(FatUnformat, AFileRunningPastThePartitionStopsItsFolder) {
  old_volume v(0, 1 << 20);
  std::vector<planted> files = {{"fits.txt", 40, pattern(100, 1)}, {"too long.bin", 975, pattern(100, 2)},
                                {"after.txt", 42, pattern(100, 3)}};
  v.folder(10, 0, files);
  v.folder(12, 0, {{"other.txt", 44, pattern(50, 4)}});
  // The size to change is in slot 5: two dot entries, two slots for fits.txt, the long name of the
  // second file in slot 4, then its short entry, whose size is at byte 28.
  auto bytes = v.take();
  // Cluster 975 is the partition's last: make the file two clusters long.
  put_le32(&bytes[DATA_SECTOR * 512 + 8 * CLUSTER + 32 * 5 + 28], 2 * CLUSTER);
  unformat_run r(bytes, 0, 1 << 20);
  r.go();
  const auto saved = r.saved();
  // Copied before the bad entry was met, so it stays.
  EXPECT_EQ(saved.count("inode_10/fits.txt"), 1u);
  EXPECT_EQ(saved.count("inode_10/after.txt"), 0u);
  // Giving up one folder must not end the walk over the rest.
  EXPECT_EQ(saved.count("inode_12/other.txt"), 1u);
}

TEST(FatUnformat, PartitionFarFromTheDiskStartKeepsItsLastClusters) {
  // The partition starts past its own size: clusters counted from a size minus a disk offset
  // would end the walk at once.
  const u64 offset = 8 << 20;
  const u64 size = 2 << 20;
  old_volume v(offset, size);
  // The 2 MiB partition holds 1998 clusters, numbered 2 to 1999, so cluster 1900 is close to its
  // end.
  v.folder(10, 0, {{"near end.bin", 1900, pattern(1000, 9)}});
  // One folder alone gives no distance between clusters to measure; this one is the second sample.
  v.folder(12, 0, {{"x.txt", 40, pattern(10, 1)}});
  unformat_run r(v.take(), offset, size);
  r.go();
  EXPECT_EQ(r.saved().count("inode_10/near end.bin"), 1u) << r.log;
}

TEST(FatUnformat, NoFolderLeftChangesNothing) {
  unformat_run r(std::vector<u8>(1 << 20), 0, 1 << 20);
  r.go();
  EXPECT_NE(r.log.find("Can't find FAT cluster size"), std::string::npos);
  // The pass has to leave the single range as it was, 0 to 1048575 with an inclusive end, for
  // carving to use.
  EXPECT_EQ(r.fixture.list.next->start, 0u);
  EXPECT_EQ(r.fixture.list.next->end, (1u << 20) - 1);
  EXPECT_FALSE(fs::exists(r.dir / "recup.1"));
}

TEST(FatUnformat, AFullOutputDiskLeavesNoPartialFile) {
  old_volume v(0, 4 << 20);
  // big.bin exceeds the 65536-byte limit set below and fills clusters 40 to 332, so small.txt at
  // cluster 400 is clear of it.
  v.folder(10, 0, {{"big.bin", 40, pattern(300000, 1)}, {"small.txt", 400, pattern(100, 2)}});
  v.folder(12, 0, {});
  unformat_run r(v.take(), 0, 4 << 20);
  // Files may not grow past 64 KiB while the pass runs: writes past that fail.
  std::signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write past the limit returns an error instead of ending the
  // process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
  limit.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &limit);
  const unformat_volume volume{r.fixture.disk, &r.fixture.partition, DATA_SECTOR * 512, CLUSTER, 4000,
                               r.output.c_str(), 1};
  const u64 at = DATA_SECTOR * 512 + 8 * CLUSTER;
  std::vector<u8> cluster(65536);
  r.fixture.disk->read_at(r.fixture.disk, cluster.data(), 65536, at);
  kvtest::LogCapture capture(0x3ff);
  const unsigned saved_files = fat_unformat_directory(volume, cluster.data(), 65536, at, nullptr);
  // Restored before the checks, so that a failing one cannot leave the limit in force for later
  // tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  // The failed file is skipped and the one after it is still saved.
  EXPECT_EQ(saved_files, 1u);
  const auto files = r.saved();
  EXPECT_EQ(files.count("inode_10/big.bin"), 0u);
  EXPECT_EQ(files.count("inode_10/small.txt"), 1u);
  const std::string log = capture.text();
  EXPECT_NE(log.find("no space left on destination"), std::string::npos);
  EXPECT_NE(log.find("removed the partial copy"), std::string::npos);
}

TEST(FatUnformat, ReformattedMkfsVolumeGivesItsFoldersFilesBack) {
  const fs::path image = kvtest::fixture_path("fat_repair/unformat.img");
  const fs::path source = kvtest::fixture_path("fat_repair/unformat.src");
  disk_record* disk = file_test_availability(image.string().c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  // The guard takes over the disk, so a later return from the test needs no release by hand.
  kvtest::DiskGuard guard(disk);
  partition_record partition{};
  // The offset stays 0 from the initialisation, so the partition covers the whole image.
  partition.part_size = disk->disk_size;
  scan_range list;
  init_scan_range_head(&list);
  init_scan_ranges(&partition, disk, &list);
  const fs::path dir = fs::path(kvtest::scratch_dir()) / "mkfs";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string output = (dir / "recup").string();
  carving_run run{};
  run.disk = disk;
  run.partition = &partition;
  run.output_folder = output.c_str();
  run.folder_number = 1;
  run.offset = NO_RESUME_OFFSET;
  carving_options options{};
  EXPECT_EQ(fat_unformat(&run, &options, &list), 0);
  free_scan_ranges(&list);
  // Folders come back as inode_<number>, not under their old paths, so files are matched by name
  // and content together. A multiset keeps equal pairs countable.
  std::multiset<std::pair<std::string, std::vector<u8>>> saved;
  for (const auto& [path, bytes] : files_below(dir / "recup.1")) saved.insert({fs::path(path).filename().string(), bytes});
  unsigned compared = 0;
  for (const auto& [path, bytes] : files_below(source)) {
    if (fs::path(path).parent_path().empty()) continue;  // the root's files went with the format
    EXPECT_EQ(saved.count({fs::path(path).filename().string(), bytes}), 1u) << path;
    ++compared;
  }
  // Guards against a source folder that is missing or empty, where the loop would compare nothing.
  EXPECT_EQ(compared, 25u);
  // Equal to the number compared, so the pass counted no extra files beyond those expected.
  EXPECT_EQ(run.files_saved, 25u);
}

}  // namespace
