// Carves disks holding the sound and video files among random or zero filler, at cluster sizes of
// 512, 4096 and 65536 bytes, with every enabled format: each planted file comes out under its
// extension with exactly its own bytes, and nothing else comes out. The host build and the
// Windows build under Wine must pass the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "engine/carve/carving_test_kit.h"
#include "engine/formats/media/media_bytes.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

using namespace formattest;
using namespace mediatest;

namespace {

namespace fs = std::filesystem;

struct Planted {
  std::string name;
  Bytes bytes;
  std::string extension;
};

std::vector<Planted> media_files() {
  std::vector<Planted> files;
  for (const auto& [name, extension] : std::vector<std::pair<std::string, std::string>>{{"tone.wav", "wav"},
                                                                                        {"tone.aiff", "aif"},
                                                                                        {"tone.aifc", "aif"},
                                                                                        {"tone.au", "au"},
                                                                                        {"tone.caf", "caf"},
                                                                                        {"tagged.mp3", "mp3"},
                                                                                        {"plain.mp3", "mp3"}})
    files.push_back({name, read_file_bytes(kvtest::fixture_path("media-files/" + name)), extension});
  files.push_back({"avi", avi_file(8, 3000), "avi"});
  files.push_back({"avi with AVIX", avi_with_avix(2), "avi"});
  files.push_back({"mp4", movie("isom"), "mp4"});
  files.push_back({"mov", movie("qt  "), "mov"});
  files.push_back({"mpg", program_stream(20), "mpg"});
  files.push_back({"NTSC dv", dv_stream(3, false), "dv"});
  files.push_back({"PAL dv", dv_stream(2, true), "dv"});
  files.push_back({"xm", xm_module({{100, 200}, {}, {3000}}), "xm"});
  files.push_back({"midi", midi(), "mid"});
  return files;
}

class MediaGroundTruth : public ::testing::TestWithParam<std::pair<std::uint32_t, bool>> {};

}  // namespace

TEST_P(MediaGroundTruth, EveryPlantedFileIsRecoveredExactlyAndNothingElse) {
  const auto [cluster, random] = GetParam();
  const std::vector<Planted> files = media_files();
  Bytes image(cluster, 0);
  std::vector<std::uint64_t> offsets;
  for (const Planted& p : files) {
    ASSERT_FALSE(p.bytes.empty()) << p.name;
    offsets.push_back(image.size());
    put_bytes(image, image.size(), p.bytes);
    image.resize((image.size() + 2 * cluster - 1) / cluster * cluster, 0);
  }
  image.resize(image.size() + 2 * cluster, 0);
  if (random) {
    // Filler between the files: random bytes where no file lies.
    std::mt19937 generator(cluster);
    Bytes mask(image.size(), 1);
    for (std::size_t i = 0; i < files.size(); ++i)
      std::fill(mask.begin() + static_cast<long>(offsets[i]),
                mask.begin() + static_cast<long>(offsets[i] + files[i].bytes.size()), 0);
    for (std::size_t at = 0; at < image.size(); ++at)
      if (mask[at] != 0) image[at] = static_cast<std::uint8_t>(generator());
  }
  disk_record* disk = kvtest::make_memory_disk(image);
  const fs::path output =
      fs::path(kvtest::scratch_dir()) / ("media-" + std::to_string(cluster) + (random ? "-random" : "-zero"));
  EXPECT_EQ(carvetest::carve_whole_disk(disk, output), 0);
  disk->release(disk);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "f%07llu.%s", static_cast<unsigned long long>(offsets[i] / 512),
                  files[i].extension.c_str());
    expected.push_back(name);
    EXPECT_EQ(read_file_bytes((output / name).string()), files[i].bytes) << files[i].name << " as " << name;
  }
  std::vector<std::string> carved;
  for (const auto& entry : fs::directory_iterator(output)) carved.push_back(entry.path().filename().string());
  std::sort(carved.begin(), carved.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(carved, expected);
}

INSTANTIATE_TEST_SUITE_P(Clusters, MediaGroundTruth,
                         ::testing::Values(std::make_pair(512u, true), std::make_pair(512u, false),
                                           std::make_pair(4096u, true), std::make_pair(4096u, false),
                                           std::make_pair(65536u, true), std::make_pair(65536u, false)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + (info.param.second ? "_random" : "_zero");
                         });
