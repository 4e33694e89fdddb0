// Carves the ground-truth images made by fixtures/make_carving_images.sh and compares the output
// folder with the files the fixture expects, byte for byte. The same expectations hold for the
// host build and for the Windows build under Wine, so both write identical files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/carving_session.h"
#include "engine/carve/carving_settings.h"
#include "engine/carve/carving_test_support.h"
#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/default_scheme.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Reads each entry as binary into a map keyed by file name, so two folders compare equal whatever
// order the directory lists them in. The folder must exist, or the iterator throws.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

class GroundTruth : public ::testing::TestWithParam<const char*> {};

using Ranges = std::vector<std::pair<u64, u64>>;

// Walks the circular list from behind its head and copies the bounds, so the result stays valid
// while a pass goes on changing the list.
Ranges ranges_of(const scan_range* list) {
  Ranges out;
  for (const scan_range* r = list->next; r != list; r = r->next) out.emplace_back(r->start, r->end);
  return out;
}

// One main pass over a whole image, on the clusters' grid, with every format at its default.
struct ImagePass {
  // Must stay declared before whole: members are initialised in declaration order, and whole is
  // made from disk.
  disk_record* disk;
  partition_record* whole;
  scan_range list{};
  carving_run run{};
  carving_options options{};
  std::string folder;
  ImagePass(const std::string& name, u32 cluster, const fs::path& output)
      : disk(file_test_availability(kvtest::fixture_path(name + ".img").c_str(), 0, 0)),
        whole(disk != nullptr ? whole_disk_target(disk) : nullptr),
        folder((output / "").string()) {
    // Files left by an earlier test run would push the new ones to suffixed names and spoil the
    // comparison, so the folder is emptied first.
    fs::remove_all(output);
    fs::create_directories(output);
    // Done before the early return because the destructor frees the list even when the image could
    // not be opened.
    init_scan_range_head(&list);
    if (disk == nullptr) return;
    init_scan_ranges(whole, disk, &list);
    align_scan_ranges(&list, 0, cluster);
    reset_format_choices(format_choice_table);
    options.paranoid = 1;
    options.format_choices = format_choice_table;
    run.disk = disk;
    run.partition = whole;
    run.block_size = cluster;
    run.status = STATUS_EXT2_OFF;
    // Points into this object's own string, so an ImagePass must not be copied or moved. The
    // string ends in a separator because file names are appended to it directly.
    run.output_folder = folder.c_str();
    run.offset = NO_RESUME_OFFSET;
    run.tallies = build_signature_index(format_choice_table);
  }
  ~ImagePass() {
    free_scan_ranges(&list);
    // Without a disk the constructor stopped before it built the index or the tallies, so only the
    // list needs freeing.
    if (disk == nullptr) return;
    free_signature_index();
    engine_free(run.tallies);
    engine_free(whole);
    disk->release(disk);
  }
};

// A clock that jumps 400 seconds at every look, so that each look after a read is a checkpoint;
// it notes the ranges that the checkpoint saves.
struct SessionClock {
  static inline s64 now = 0;
  // Must be set before the pass starts, since tick walks this list at every call.
  static inline const scan_range* list = nullptr;
  static inline Ranges at_checkpoint;
  static inline int checkpoints = 0;
  static s64 tick() {
    now += 400;
    // Each look overwrites the previous snapshot, so after the pass this holds the ranges of the
    // last one.
    at_checkpoint = ranges_of(list);
    ++checkpoints;
    return now;
  }
};

}  // namespace

TEST_P(GroundTruth, EveryPlantedFileIsRecoveredWithItsBytesAndNothingElse) {
  const std::string name = GetParam();
  disk_record* disk = file_test_availability(kvtest::fixture_path(name + ".img").c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  const fs::path output = fs::path(kvtest::scratch_dir()) / name;
  EXPECT_EQ(carvetest::carve_whole_disk(disk, output), 0);
  disk->release(disk);

  const auto carved = folder_contents(output);
  const auto expected = folder_contents(kvtest::fixture_path(name + ".expected"));
  // Equal counts, together with every expected name being found below, rule out extra files.
  ASSERT_EQ(carved.size(), expected.size());
  for (const auto& [file, bytes] : expected) {
    const auto found = carved.find(file);
    ASSERT_NE(found, carved.end()) << file;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the binary
    // contents of both files.
    EXPECT_TRUE(found->second == bytes) << file << ": " << found->second.size() << " bytes, expected "
                                        << bytes.size();
  }
}

// The session form of the pass keeps the same files, and the session it leaves names the
// ranges that remained at its last checkpoint.
TEST_P(GroundTruth, TheSessionPassKeepsTheSameFilesAndSavesWhatRemains) {
  const std::string name = GetParam();
  // Takes the cluster size from the image name: for "carve-512-random" the text after the first
  // hyphen is "512-random", and the number parser stops at the next hyphen with 512.
  const u32 cluster = static_cast<u32>(std::stoul(name.substr(name.find('-') + 1)));
  const fs::path scratch = kvtest::scratch_dir();
  std::map<std::string, std::string> main_files;
  {
    // Lives in its own scope because the signature index is global: it has to be freed before the
    // session's ImagePass builds another.
    ImagePass main(name, cluster, scratch / (name + "-main"));
    ASSERT_NE(main.disk, nullptr);
    EXPECT_EQ(carve_pass(nullptr, &main.list, &main.run, &main.options), PASS_DONE);
    main_files = folder_contents(main.folder);
  }
  EXPECT_EQ(main_files, folder_contents(kvtest::fixture_path(name + ".expected")));

  carvetest::InFreshFolder session_folder;
  ImagePass session(name, cluster, scratch / (name + "-session"));
  ASSERT_NE(session.disk, nullptr);
  // The clock's state is static and shared by all images, so the list and the count are set again
  // for each. The time itself runs on, as only differences matter.
  SessionClock::list = &session.list;
  SessionClock::checkpoints = 0;
  EXPECT_EQ(carve_pass_with_session(&session.list, &session.run, &session.options, SessionClock::tick), PASS_DONE);
  EXPECT_EQ(folder_contents(session.folder), main_files);
  // A single look could be just the reading at the start; a second one shows that the clock was
  // consulted during the pass.
  ASSERT_GT(SessionClock::checkpoints, 1);
  EXPECT_FALSE(SessionClock::at_checkpoint.empty());

  scan_range read{};
  init_scan_range_head(&read);
  char* device = nullptr;
  char* command = nullptr;
  // Fills a separate list and hands back two allocated texts, which the test frees with the
  // engine's own function.
  ASSERT_EQ(session_read(session.disk, session.whole, &read, &device, &command), 0);
  EXPECT_STREQ(device, session.disk->device_name);
  // The closing comma keeps a longer status name that begins with ext2_off from matching.
  EXPECT_NE(std::string(command).find(",status=ext2_off,"), std::string::npos) << command;
  // The saved ranges must be those at the last look, not what the list holds after the pass.
  EXPECT_EQ(ranges_of(&read), SessionClock::at_checkpoint);
  free_scan_ranges(&read);
  engine_free(device);
  engine_free(command);
}

INSTANTIATE_TEST_SUITE_P(Images, GroundTruth,
                         ::testing::Values("carve-512-random", "carve-512-zero", "carve-4096-random", "carve-4096-zero",
                                           "carve-65536-random", "carve-65536-zero"),
                         [](const auto& info) {
                           // The test framework allows only letters, digits and underscores in
                           // parameter names, so the hyphens are replaced.
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
