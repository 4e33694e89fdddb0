// Carves disks holding the sound and video files among random or zero filler, at cluster sizes of
// 512, 4096 and 65536 bytes. A whole run (every format its default choice) brings each planted file
// out under its extension with exactly its own bytes (a Flash video, which has no end of its own,
// runs to the next planted file) and nothing else; the transport streams, off in every run, leave
// no output and do not disturb their neighbours. The carving pass with transport streams chosen as
// well brings those out exactly too. The host build and the Windows build under Wine must pass the
// same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "engine/carve/carving_test_support.h"
#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

using namespace formattest;
using namespace mediatest;

namespace {

namespace fs = std::filesystem;

enum class Ending { exact, runs_to_next, transport_stream };

struct Planted {
  std::string name;
  Bytes bytes;
  std::string extension;
  Ending ending = Ending::exact;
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
  files.push_back({"188-byte ts", transport_stream(400, 188, 0), "ts", Ending::transport_stream});
  files.push_back({"asf", asf_file(30000), "asf"});
  files.push_back({"192-byte ts", transport_stream(400, 192, 4), "ts", Ending::transport_stream});
  files.push_back({"flv", flv_file(12), "flv", Ending::runs_to_next});
  files.push_back({"last midi", midi(), "mid"});
  return files;
}

// The files at cluster starts, each followed by at least one cluster of filler (random bytes or
// zeros); offsets receives where each starts.
Bytes media_image(const std::vector<Planted>& files, std::uint32_t cluster, bool random,
                  std::vector<std::uint64_t>& offsets) {
  Bytes image(cluster, 0);
  for (const Planted& p : files) {
    offsets.push_back(image.size());
    put_bytes(image, image.size(), p.bytes);
    image.resize((image.size() + 2 * cluster - 1) / cluster * cluster, 0);
  }
  image.resize(image.size() + 2 * cluster, 0);
  if (random) {
    std::mt19937 generator(cluster);
    Bytes mask(image.size(), 1);
    for (std::size_t i = 0; i < files.size(); ++i)
      std::fill(mask.begin() + static_cast<long>(offsets[i]),
                mask.begin() + static_cast<long>(offsets[i] + files[i].bytes.size()), 0);
    for (std::size_t at = 0; at < image.size(); ++at)
      if (mask[at] != 0) image[at] = static_cast<std::uint8_t>(generator());
  }
  return image;
}

// The folder holds exactly the planted files (transport streams only when they were chosen).
void expect_outputs(const fs::path& output, const std::vector<Planted>& files, const std::vector<std::uint64_t>& offsets,
                    const Bytes& image, bool transport_streams) {
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].ending == Ending::transport_stream && !transport_streams) continue;
    char name[64];
    std::snprintf(name, sizeof name, "f%07llu.%s", static_cast<unsigned long long>(offsets[i] / 512),
                  files[i].extension.c_str());
    expected.push_back(name);
    Bytes bytes = files[i].bytes;
    if (files[i].ending == Ending::runs_to_next)
      bytes.assign(image.begin() + static_cast<long>(offsets[i]), image.begin() + static_cast<long>(offsets[i + 1]));
    EXPECT_EQ(read_file_bytes((output / name).string()), bytes) << files[i].name << " as " << name;
  }
  std::vector<std::string> carved;
  for (const auto& entry : fs::directory_iterator(output)) carved.push_back(entry.path().filename().string());
  std::sort(carved.begin(), carved.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(carved, expected);
}

class MediaGroundTruth : public ::testing::TestWithParam<std::pair<std::uint32_t, bool>> {};

}  // namespace

TEST_P(MediaGroundTruth, EveryPlantedFileIsRecoveredExactlyAndNothingElse) {
  const auto [cluster, random] = GetParam();
  const std::vector<Planted> files = media_files();
  for (const Planted& p : files) ASSERT_FALSE(p.bytes.empty()) << p.name;
  std::vector<std::uint64_t> offsets;
  const Bytes image = media_image(files, cluster, random, offsets);
  disk_record* disk = kvtest::make_memory_disk(image);
  const fs::path output =
      fs::path(kvtest::scratch_dir()) / ("media-" + std::to_string(cluster) + (random ? "-random" : "-zero"));
  EXPECT_EQ(carvetest::carve_whole_disk(disk, output), 0);
  disk->release(disk);
  expect_outputs(output, files, offsets, image, false);
}

TEST_P(MediaGroundTruth, TransportStreamsChosenComeOutExactlyToo) {
  const auto [cluster, random] = GetParam();
  const std::vector<Planted> files = media_files();
  std::vector<std::uint64_t> offsets;
  const Bytes image = media_image(files, cluster, random, offsets);
  carvetest::RunFixture fx(image, 512);
  fx.run.block_size = cluster;
  for (format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
    row->enabled = row->descriptor->default_enabled != 0 || row->descriptor == &format_ts;
  fx.run.tallies = build_signature_index(format_choice_table);
  carve_pass(nullptr, &fx.list, &fx.run, &fx.options);
  free_signature_index();
  engine_free(fx.run.tallies);
  for (format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
    row->enabled = row->descriptor->default_enabled;
  expect_outputs(fx.folder, files, offsets, image, true);
}

INSTANTIATE_TEST_SUITE_P(Clusters, MediaGroundTruth,
                         ::testing::Values(std::make_pair(512u, true), std::make_pair(512u, false),
                                           std::make_pair(4096u, true), std::make_pair(4096u, false),
                                           std::make_pair(65536u, true), std::make_pair(65536u, false)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + (info.param.second ? "_random" : "_zero");
                         });
