// Real files made by fixtures/make_document_files.sh, each planted after a filler block and
// followed by random or zero blocks, at three block sizes: the modules' hooks must give each its
// extension and its own length (or, for formats without a size, keep what was written).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>

#include "engine/formats/document_carving_test_support.h"
#include "testing/support/test_paths.h"

namespace {

struct Planted {
  std::string name;
  std::string extension;
  bool exact;
};

std::vector<Planted> manifest() {
  std::ifstream in(kvtest::fixture_path("documents/manifest"));
  std::vector<Planted> files;
  std::string name, extension, rule;
  while (in >> name >> extension >> rule) files.push_back({name, extension, rule == "exact"});
  return files;
}

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Random filler starts with a byte that is not text (a text file ends where the disk stops being
// text) and holds no "YZ", the only end marker whose chance in random blocks is not negligible.
std::vector<std::uint8_t> filler(std::size_t count, bool random, unsigned seed) {
  std::vector<std::uint8_t> bytes(count, 0);
  if (!random) return bytes;
  std::mt19937 generator(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  for (std::size_t k = 1; k < count; ++k)
    if (bytes[k - 1] == 'Y' && bytes[k] == 'Z') bytes[k] = 'z';
  bytes[0] = 0;
  return bytes;
}

struct Layout {
  std::uint32_t block_size;
  bool random;
};
// Test names and listings show the layout, not the struct's bytes.
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.block_size << (layout.random ? " random" : " zero");
}

class DocumentFiles : public ::testing::TestWithParam<Layout> {};

}  // namespace

TEST_P(DocumentFiles, EachFileGetsItsExtensionAndItsOwnLength) {
  const Layout layout = GetParam();
  const auto files = manifest();
  ASSERT_FALSE(files.empty());
  unsigned seed = 1;
  for (const Planted& planted : files) {
    const auto bytes = read_all(kvtest::fixture_path("documents/" + planted.name));
    ASSERT_FALSE(bytes.empty()) << planted.name;
    std::vector<std::uint8_t> image = filler(layout.block_size, layout.random, ++seed);
    image.insert(image.end(), bytes.begin(), bytes.end());
    const auto after = filler(3 * layout.block_size, layout.random, ++seed);
    image.insert(image.end(), after.begin(), after.end());
    image.resize(image.size() / layout.block_size * layout.block_size);
    const std::string output = kvtest::scratch_dir() + "/carved." + planted.extension;
    const auto carved = formattest::carve_first_file(image, layout.block_size, output);
    ASSERT_TRUE(carved.found) << planted.name;
    EXPECT_EQ(carved.extension, planted.extension) << planted.name;
    if (planted.exact) {
      EXPECT_EQ(carved.size, bytes.size()) << planted.name;
    } else {
      EXPECT_GE(carved.size, bytes.size()) << planted.name;
      EXPECT_EQ(carved.size, carved.written) << planted.name;
    }
    const auto written = read_all(output);
    ASSERT_GE(written.size(), bytes.size()) << planted.name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), written.begin())) << planted.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DocumentFiles,
                         ::testing::Values(Layout{512, true}, Layout{512, false}, Layout{4096, true},
                                           Layout{4096, false}, Layout{65536, true}, Layout{65536, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.block_size) + (info.param.random ? "_random" : "_zero");
                         });
