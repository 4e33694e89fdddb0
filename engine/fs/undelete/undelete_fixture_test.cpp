// The readers against trees planted by mtools (FAT) and the exFAT fixture writer: every planted
// file is listed under its path with its deleted mark and size, and copied byte for byte; files
// whose clusters went to another file are reported not intact, and no copy that holds other
// bytes is reported intact; a deleted folder's entries past its first cluster are found and
// marked; the image never changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/listing/reader_choice.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/test_paths.h"

namespace {

using namespace undeletetest;

struct image_case {
  const char* name;
  int upart_type;
  unsigned sector_size;
};

class PlantedTree : public ::testing::TestWithParam<image_case> {};

TEST_P(PlantedTree, ListsAndCopiesEveryPlantedFile) {
  const image_case c = GetParam();
  const std::string base = kvtest::fixture_path(std::string("undelete/") + c.name);
  const std::vector<planted_file> truth = read_truth(base + ".truth");
  ASSERT_FALSE(truth.empty()) << base;
  const std::uint64_t image_before = file_digest(base + ".img");
  disk_record* disk = fstest::open_image_disk(base + ".img", c.sector_size);
  ASSERT_NE(disk, nullptr);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  partition.upart_type = c.upart_type;
  dir_session session{};
  ASSERT_EQ(open_dir_session(&session, &partition, disk, 0), 0);
  const auto listed = list_tree(disk, &partition, &session);
  const std::string out = kvtest::scratch_dir() + "/" + c.name;
  std::filesystem::remove_all(out);
  std::string folder = out;
  session.output_folder = folder.data();
  int fragments_damaged = 0, past_chain = 0;
  for (const planted_file& f : truth) {
    SCOPED_TRACE(f.path);
    const auto found = listed.find(f.path);
    // A lost file's entry may have gone to the file that took its clusters.
    if (f.state == "lost" && found == listed.end()) continue;
    ASSERT_NE(found, listed.end());
    const std::vector<unsigned char> source = file_bytes(base + ".src/" + f.source);
    EXPECT_EQ(found->second.entry.size, source.size());
    EXPECT_EQ((found->second.entry.entry_flags & ENTRY_DELETED) != 0, f.state != "live");
    std::strcpy(session.current_path, f.path.c_str());
    const int copied = session.copy_entry(disk, &partition, &session, &found->second.entry);
    const bool exact = file_bytes(out + f.path) == source;
    if (f.state == "overwritten") {
      EXPECT_EQ(copied, 1);
      EXPECT_FALSE(exact);
    } else if (f.state == "fragmented") {
      if (!exact) {
        EXPECT_EQ(copied, 1);
      }
      fragments_damaged += !exact;
    } else if (f.state == "chained") {
      EXPECT_EQ(copied, 1);
      EXPECT_TRUE(exact);
    } else if (f.state != "lost") {
      EXPECT_EQ(copied, 0);
      EXPECT_TRUE(exact);
    }
    if (f.path.rfind("/Long Folder/", 0) == 0)
      past_chain += (found->second.entry.entry_flags & ENTRY_PAST_CHAIN) != 0;
  }
  // The small clusters spread the fragments over other files and the folder over many clusters.
  if (std::string(c.name) == "fat16_s1") {
    EXPECT_GT(fragments_damaged, 0);
    EXPECT_GT(past_chain, 0);
  }
  // Nothing live is listed that was not planted.
  for (const auto& [path, item] : listed) {
    if (item.directory || (item.entry.entry_flags & ENTRY_DELETED) != 0) continue;
    bool planted = false;
    for (const planted_file& f : truth) planted = planted || f.path == path;
    EXPECT_TRUE(planted) << path;
  }
  session.close_session(&session);
  disk->release(disk);
  EXPECT_EQ(file_digest(base + ".img"), image_before);
}

INSTANTIATE_TEST_SUITE_P(Images, PlantedTree,
                         ::testing::Values(image_case{"fat12", UP_FAT12, 512}, image_case{"fat16", UP_FAT16, 512},
                                           image_case{"fat32", UP_FAT32, 512},
                                           image_case{"fat16_4k", UP_FAT16, 4096},
                                           image_case{"fat16_s1", UP_FAT16, 512},
                                           image_case{"fat32_4k", UP_FAT32, 4096},
                                           image_case{"exfat", UP_EXFAT, 512}),
                         [](const ::testing::TestParamInfo<image_case>& info) { return std::string(info.param.name); });

}  // namespace
