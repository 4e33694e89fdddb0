/*
 * Builds small simulated NTFS volumes with hand-picked record numbers and parents, scans them with
 * nvx_scan_disk and checks the full paths it reports. A test adds its files first and then calls
 * paths(), which finalizes the volume, mounts it as P, scans it and returns the paths keyed by
 * file name. The cases are a normal climb to the root, climbs that cannot get there, and a path of
 * more than 1000 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/scan/nvx_scan_disk.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

class NvxMftPaths : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nvx_init(), 0);
    kvsim::VolumeConfig config;
    config.total_clusters = 40000;
    config.mft_zone_start = 1000;
    volume_ = std::make_unique<kvsim::Volume>(config);
    kvsim::add_ntfs_metafiles(*volume_);
  }
  // Each record gets two clusters of its own at 20000 + id * 4: record 70 starts at 20280 and
  // record 71 at 20284. Ids must stay below 5000 to fit into the 40000 clusters.
  kvsim::File& file(uint64_t id, uint64_t parent, const std::u16string& name, bool directory = false) {
    kvsim::File& f = volume_->add_file(id, parent, name, directory);
    kvsim::Stream data;
    f.streams.push_back(data);
    volume_->append_run(id, f.streams.size() - 1, 20000 + id * 4, 2);
    return f;
  }
  std::map<std::u16string, std::u16string> paths() {
    volume_->finalize();
    kvsim::Mount mount('P', *volume_);
    nvx_filelist_entry* list = nvx_scan_disk('P', NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST, nullptr, nullptr,
                                             nullptr, nullptr);
    std::map<std::u16string, std::u16string> out;
    // A later entry replaces an earlier one of the same name, so tests may only look up names that
    // are unique on the volume.
    for (const auto& e : kvsim::listed_entries(list)) out[e.name] = e.path;
    nvx_free_filelist(list);
    return out;
  }
  std::unique_ptr<kvsim::Volume> volume_;
};

TEST_F(NvxMftPaths, PathsClimbThroughTheParentDirectories) {
  file(70, kvsim::kRootRecord, u"top", true);
  file(71, 70, u"middle", true);
  file(72, 71, u"leaf.txt");
  file(64, 71, u"older.txt");  // a lower record number than its directory
  std::map<std::u16string, std::u16string> p = paths();
  EXPECT_EQ(p[u"top"], u"\\??\\P:\\top");
  EXPECT_EQ(p[u"leaf.txt"], u"\\??\\P:\\top\\middle\\leaf.txt");
  EXPECT_EQ(p[u"older.txt"], u"\\??\\P:\\top\\middle\\older.txt");
  EXPECT_EQ(p[u"."], u"\\??\\P:\\.");
  EXPECT_EQ(p[u"$MFT"], u"\\??\\P:\\$MFT");
}

TEST_F(NvxMftPaths, MissingDirectoriesAndParentCyclesEndTheClimb) {
  TraceCapture trace;
  file(80, 9999, u"orphan.txt");
  // Two directories that name each other as parent, and a file inside them.
  file(81, 82, u"loop_a", true);
  file(82, 81, u"loop_b", true);
  file(83, 81, u"caught.txt");
  std::map<std::u16string, std::u16string> p = paths();
  // The doubled backslash marks the place where the climb broke off.
  EXPECT_EQ(p[u"orphan.txt"], u"\\??\\P:\\\\orphan.txt");
  EXPECT_TRUE(trace.contains("ERROR: get_directory_information: 9999 directory not found"));
  EXPECT_TRUE(trace.contains("ERROR: find_directory_by_mft_id: Exit 2"));
  // Checked first, because p[...] would add an empty path for a name that was not listed.
  ASSERT_TRUE(p.count(u"caught.txt"));
  EXPECT_NE(p[u"caught.txt"].find(u"\\\\"), std::u16string::npos);
  EXPECT_LE(p[u"caught.txt"].size(), 32767u + 300);
}

TEST_F(NvxMftPaths, LongPathsAreBuiltWhole) {
  uint64_t parent = kvsim::kRootRecord;
  std::u16string expected = u"\\??\\P:";
  for (uint64_t id = 100; id < 140; id++) {
    // Each level adds 29 characters with its backslash, so 40 levels, the 6 of the prefix and the
    // 9 of the file name make 1175. The last letter repeats after 26 levels, so only deep.txt is
    // looked up.
    std::u16string name = u"directory_with_a_long_name_" + std::u16string(1, char16_t(u'a' + id % 26));
    file(id, parent, name, true);
    expected += u"\\" + name;
    parent = id;
  }
  file(200, parent, u"deep.txt");
  expected += u"\\deep.txt";
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(paths()[u"deep.txt"], expected);
}

}  // namespace
