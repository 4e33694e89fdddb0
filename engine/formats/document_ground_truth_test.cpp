// Carves the images of fixtures/make_document_images.sh with every enabled format and checks the
// output folder: one file per planted file, named by its first sector and the extension the
// format gives it, starting with the planted bytes; nothing else. (Kept files hold every block
// written up to the next header; the hooks' exact sizes are checked by document_files_test.) The host build and the Windows build under Wine must pass the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/carve/carving_test_kit.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/file_device.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

struct Planted {
  std::uint64_t offset;
  std::uint64_t size;
  std::string extension;
  std::string source;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DocumentGroundTruth : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(DocumentGroundTruth, EveryPlantedFileIsRecoveredUnderItsExtensionAndNothingElse) {
  const std::string name = GetParam();
  std::vector<Planted> planted;
  {
    std::ifstream in(kvtest::fixture_path(name + ".planted"));
    Planted p;
    while (in >> p.offset >> p.size >> p.extension >> p.source) planted.push_back(p);
  }
  ASSERT_FALSE(planted.empty());
  const std::string image = kvtest::fixture_path(name + ".img");
  disk_record* disk = file_test_availability(image.c_str(), 0, 0);
  ASSERT_NE(disk, nullptr);
  const fs::path output = fs::path(kvtest::scratch_dir()) / name;
  EXPECT_EQ(carvetest::carve_whole_disk(disk, output), 0);
  disk->release(disk);

  std::size_t carved = std::distance(fs::directory_iterator(output), fs::directory_iterator());
  EXPECT_EQ(carved, planted.size());
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const Planted& p = planted[i];
    char file[64];
    std::snprintf(file, sizeof file, "f%07llu.%s", static_cast<unsigned long long>(p.offset / 512), p.extension.c_str());
    const fs::path path = output / file;
    ASSERT_TRUE(fs::exists(path)) << file << " from " << p.source;
    const std::string bytes = read_all(path);
    const std::string source = read_all(kvtest::fixture_path(p.source));
    EXPECT_GE(bytes.size(), source.size()) << file;
    EXPECT_TRUE(bytes.compare(0, source.size(), source) == 0) << file << " differs from " << p.source;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, DocumentGroundTruth,
                         ::testing::Values("docs-512-random", "docs-512-zero", "docs-4096-random", "docs-4096-zero",
                                           "docs-65536-random", "docs-65536-zero"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
