// Carves the images of fixtures/make_document_images.sh with every enabled format and checks the
// output folder: one file per planted file, named by its first sector and the extension the
// format gives it, and nothing else. A file whose hooks decide its size holds exactly the planted
// bytes; a file of a format without a size starts with them and holds every block up to the next
// planted file. The host build and the Windows build
// under Wine must pass the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/carve/carving_test_support.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/default_scheme.h"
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

// The planted files whose format has no size of its own (they run to the next header): the
// documents the manifest marks "kept", the TIFF pictures and the PSD picture (after its sections).
std::set<std::string> kept_sources() {
  std::ifstream in(kvtest::fixture_path("documents/manifest"));
  std::set<std::string> kept = {"source-little.tif", "source-big.tif", "image-files/plasma.psd"};
  std::string name, extension, rule;
  while (in >> name >> extension >> rule)
    if (rule == "kept") kept.insert("documents/" + name);
  return kept;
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
  const std::set<std::string> kept = kept_sources();
  ASSERT_GT(kept.size(), 3u);
  const std::uint64_t image_size = fs::file_size(image);
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const Planted& p = planted[i];
    char file[64];
    std::snprintf(file, sizeof file, "f%07llu.%s", static_cast<unsigned long long>(p.offset / 512), p.extension.c_str());
    const fs::path path = output / file;
    ASSERT_TRUE(fs::exists(path)) << file << " from " << p.source;
    const std::string bytes = read_all(path);
    const std::string source = read_all(kvtest::fixture_path(p.source));
    if (kept.count(p.source) == 0) {
      EXPECT_EQ(bytes.size(), source.size()) << file << " from " << p.source;
    } else {
      const std::uint64_t next = i + 1 < planted.size() ? planted[i + 1].offset : image_size;
      EXPECT_EQ(bytes.size(), next - p.offset) << file << " from " << p.source << " runs to the next file";
    }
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
