// The tool-made samples planted in random and zero filler and carved by the main pass with every
// format of the choice table: each comes out once, under its sector and extension (programs
// renamed from their version resource), starting with its own bytes, and nothing else comes out
// (the tar inside a tar neither). A tar has no end of its own: a tar right after another one is
// taken for a member of it, so the samples keep something else between two tars.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "engine/carve/carving_run.h"
#include "engine/carve/carving_test_support.h"
#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_carve_test_support.h"
#include "testing/support/test_paths.h"

using namespace formattest;

namespace {

struct Planted {
  const char* sample;
  const char* output_suffix;  // after the sector number
};

const Planted planted[] = {
    {"sample.7z", ".7z"},         {"sample.cab", ".cab"},        {"sample.arj", ".arj"},
    {"setup.exe", "_setup.exe"},  {"sample.dll", ".dll"},        {"symmetric.gpg", ".gpg"},
    {"public-key.gpg", ".gpg"},   {"to-key.gpg", ".gpg"},        {"sample.bz2", ".bz2"},
    {"ustar.tar", ".tar"},        {"sample.sqlite", ".sqlite"},  {"tar-in-tar.tar", ".tar"},
    {"sample.iso", ".iso"},
};

std::string output_name(std::uint64_t offset, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "f%07llu%s", static_cast<unsigned long long>(offset / 512), suffix);
  return name;
}

class CarvingPassSamples : public ::testing::TestWithParam<std::pair<std::uint32_t, bool>> {};

}  // namespace

TEST_P(CarvingPassSamples, EachPlantedFileComesOutOnceWithItsBytes) {
  const std::uint32_t cluster = GetParam().first;
  const bool random = GetParam().second;
  std::mt19937 generator(cluster + (random ? 1 : 0));
  Bytes image;
  std::vector<std::pair<std::uint64_t, Bytes>> files;
  const auto pad = [&](std::size_t clusters) {
    const std::size_t end = (image.size() + cluster - 1) / cluster * cluster + clusters * cluster;
    while (image.size() < end) image.push_back(random ? static_cast<std::uint8_t>(generator()) : 0);
  };
  pad(1);
  for (const Planted& p : planted) {
    const Bytes file = read_file_bytes(kvtest::fixture_path(std::string("format-samples/") + p.sample));
    ASSERT_FALSE(file.empty()) << p.sample;
    files.emplace_back(image.size(), file);
    put_bytes(image, image.size(), file);
    pad(1);
  }
  carvetest::RunFixture fx(image, 512);
  fx.run.block_size = cluster;
  fx.run.tallies = build_signature_index(format_choice_table);
  carve_pass(nullptr, &fx.list, &fx.run, &fx.options);
  free_signature_index();
  engine_free(fx.run.tallies);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) expected.push_back(output_name(files[i].first, planted[i].output_suffix));
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(fx.output_files(), expected);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes out = fx.read_output(output_name(files[i].first, planted[i].output_suffix));
    ASSERT_GE(out.size(), files[i].second.size()) << planted[i].sample;
    EXPECT_TRUE(std::equal(files[i].second.begin(), files[i].second.end(), out.begin())) << planted[i].sample;
  }
}

INSTANTIATE_TEST_SUITE_P(Clusters, CarvingPassSamples,
                         ::testing::Values(std::pair{512u, true}, std::pair{512u, false}, std::pair{4096u, true},
                                           std::pair{4096u, false}, std::pair{65536u, true}, std::pair{65536u, false}),
                         [](const auto& info) {
                           return "cluster_" + std::to_string(info.param.first) + (info.param.second ? "_random" : "_zero");
                         });
