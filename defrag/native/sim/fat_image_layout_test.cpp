/*
 * Checks the FAT layout reader in two ways. Two stored images are read and the number of runs
 * found for each file with clusters is compared with a stored listing, with paths rebuilt from
 * parent indices as the keys. Then a small boot sector is damaged one field at a time, and each
 * variant must be refused with a reason.
 */
#include "defrag/native/sim/fat_image_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/test_paths.h"

namespace {

// Climbs the parent indices from the entry to kRoot and puts each name in front of what is there,
// so a file c in a/b gives "c", "b/c", "a/b/c". Names are narrowed unit by unit, which keeps ASCII
// names intact.
std::string path_of(const fat_image::layout& layout, size_t index) {
  std::string path;
  for (size_t i = index; i != fat_image::kRoot; i = layout.files[i].parent) {
    const std::u16string& name = layout.files[i].name;
    path = std::string(name.begin(), name.end()) + (path.empty() ? "" : "/" + path);
  }
  return path;
}

// Fragment counts of every file with clusters, as the reader finds them, against mshowfat's.
TEST(FatImageLayout, AgedImagesEqualMshowfat) {
  struct row {
    const char* name;
    int bits;
  } rows[] = {{"aged_fat12", 12}, {"aged_fat32", 32}};
  for (const row& r : rows) {
    std::ifstream image(kvtest::fixture_path(std::string("defrag/") + r.name + ".img"), std::ios::binary);
    ASSERT_TRUE(image) << r.name;
    fat_image::layout layout;
    std::string problem;
    ASSERT_TRUE(fat_image::read_layout(ntfs_image::file_reader(image), &layout, &problem)) << problem;
    EXPECT_EQ(layout.bits, r.bits);
    std::map<std::string, size_t> found;
    for (size_t i = 0; i < layout.files.size(); i++) {
      const fat_image::file& f = layout.files[i];
      // Directories and files without clusters have no line to match in the listing, so they stay
      // out of the map.
      if (f.directory || f.runs.empty()) continue;
      uint64_t clusters = 0;
      for (const fat_image::run& run : f.runs) clusters += run.length;
      uint64_t cluster_bytes = uint64_t(layout.bytes_per_sector) * layout.sectors_per_cluster;
      // The chain must be exactly as long as the size needs, rounded up: with 512-byte clusters,
      // 513 bytes need 2.
      EXPECT_EQ(clusters, (f.size + cluster_bytes - 1) / cluster_bytes) << path_of(layout, i);
      found[path_of(layout, i)] = f.runs.size();
    }
    std::map<std::string, size_t> listed;
    std::ifstream listing(kvtest::fixture_path(std::string("defrag/") + r.name + ".frags"));
    for (std::string line; std::getline(listing, line);) {
      // The count follows the last space, so a path may itself hold spaces.
      size_t space = line.rfind(' ');
      listed[line.substr(0, space)] = std::stoul(line.substr(space + 1));
    }
    // A listing that failed to open would leave the map empty; this floor keeps the comparison
    // below from passing on two empty maps.
    EXPECT_GT(listed.size(), 20u) << r.name;
    EXPECT_EQ(found, listed) << r.name;
  }
}

TEST(FatImageLayout, ForeignAndDamagedBootSectorsAreRefused) {
  struct row {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"no signature", 510, {0, 0}},
      {"sector size 0", 11, {0, 0}},
      {"sector size 3000", 11, {0xB8, 0x0B}},
      {"3 sectors a cluster", 13, {3}},
      {"no reserved sectors", 14, {0, 0}},
      {"no FAT", 16, {0}},
      {"FAT of no sectors", 22, {0, 0}},
      {"data area past the end", 19, {0x10, 0}},
      {"FAT too short for the clusters", 22, {1, 0}},
  };
  for (const row& r : rows) {
    // A FAT16 floppy-sized volume: 512-byte sectors, 1 a cluster, 2 FATs of 12 sectors.
    std::vector<uint8_t> image(1 << 20, 0);
    // Fields are little-endian: 0x0800 is 2048 sectors, which is the whole 1 MiB. The 224 root
    // entries of 32 bytes take 14 sectors, so with 1 reserved and 24 FAT sectors the data starts
    // at sector 39. A total of 16 sectors therefore ends before the data does.
    image[11] = 0x00, image[12] = 0x02, image[13] = 1, image[14] = 1, image[16] = 2, image[17] = 0xE0;
    image[19] = 0x00, image[20] = 0x08, image[22] = 12, image[510] = 0x55, image[511] = 0xAA;
    std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + static_cast<long>(r.offset));
    fat_image::reader read = ntfs_image::memory_reader(image.data(), image.size());
    fat_image::layout layout;
    std::string problem;
    EXPECT_FALSE(fat_image::read_layout(read, &layout, &problem)) << r.what;
    EXPECT_FALSE(problem.empty()) << r.what;
  }
}

}  // namespace
