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

#include "engine/carve/carving_test_kit.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/file_device.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

class GroundTruth : public ::testing::TestWithParam<const char*> {};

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
  ASSERT_EQ(carved.size(), expected.size());
  for (const auto& [file, bytes] : expected) {
    const auto found = carved.find(file);
    ASSERT_NE(found, carved.end()) << file;
    EXPECT_TRUE(found->second == bytes) << file << ": " << found->second.size() << " bytes, expected "
                                        << bytes.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Images, GroundTruth,
                         ::testing::Values("carve-512-random", "carve-512-zero", "carve-4096-random", "carve-4096-zero",
                                           "carve-65536-random", "carve-65536-zero"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
