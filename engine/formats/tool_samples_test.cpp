// Files made by the real tools (fixtures/make_format_samples.sh), carved from random and zero
// filler at every cluster size.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "testing/support/test_paths.h"

using namespace formattest;

namespace {

Bytes sample(const std::string& name) { return read_file_bytes(kvtest::fixture_path("format-samples/" + name)); }

// The size a file without an end rule gets: it runs to the end of the image.
constexpr std::uint64_t WHOLE_IMAGE = ~std::uint64_t{0};

// One expected result. The size has two special values, because the sample's length and the
// image's length are known only once the test has read the file and added the filler.
struct ToolCase {
  const char* file;
  const format_descriptor* format;
  const char* extension;
  std::uint64_t size;  // 0: the sample's own length
};

}  // namespace

TEST(ToolSamples, EachIsRecoveredWithItsExtensionAndSize) {
  const ToolCase cases[] = {
      {"sample.7z", &format_7z, "7z", 0},
      {"sample.cab", &format_cab, "cab", 0},
      {"sample.iso", &format_iso, "iso", 0},
      {"sample.arj", &format_arj, "arj", 0},
      {"setup.exe", &format_exe, "exe", 0},
      {"sample.dll", &format_exe, "dll", 0},
      {"sample.bz2", &format_bz2, "bz2", WHOLE_IMAGE},
      {"ustar.tar", &format_tar, "tar", WHOLE_IMAGE},
      {"gnu.tar", &format_tar, "tar", WHOLE_IMAGE},
      {"tar-in-tar.tar", &format_tar, "tar", WHOLE_IMAGE},
      {"sample.sqlite", &format_sqlite, "sqlite", WHOLE_IMAGE},
      {"sample.res", &format_res, "res", WHOLE_IMAGE},
      {"sample.wim", &format_wim, "wim", WHOLE_IMAGE},
  };
  for (const ToolCase& c : cases) {
    const Bytes file = sample(c.file);
    // An empty sample would leave nothing to recognise, so the test stops here with the file's
    // name instead of failing in every combination below.
    ASSERT_FALSE(file.empty()) << c.file;
    // Each sample is carved six times, at three block sizes with random and with zero filler,
    // since an end rule could be misled by either kind of data after the file.
    for (std::uint32_t block : {512u, 4096u, 65536u}) {
      for (bool random : {true, false}) {
        const Bytes image = followed_by(file, block, random);
        const Carved carved = carve_first_file(*c.format, image, block);
        // 0 stands for the sample's length and WHOLE_IMAGE for the length with filler; another
        // number would be taken as it is.
        const std::uint64_t expected = c.size == 0 ? file.size() : c.size == WHOLE_IMAGE ? image.size() : c.size;
        EXPECT_EQ(carved.extension, c.extension) << c.file << " " << block << " " << random;
        EXPECT_EQ(carved.size, expected) << c.file << " " << block << " " << random;
      }
    }
  }
}

TEST(ToolSamples, OpenPgpDataIsKeptWhole) {
  for (const char* name : {"symmetric.gpg", "public-key.gpg", "to-key.gpg"}) {
    const Bytes file = sample(name);
    ASSERT_FALSE(file.empty()) << name;
    for (std::uint32_t block : {512u, 4096u, 65536u}) {
      for (bool random : {true, false}) {
        const Carved carved = carve_first_file(format_gpg, followed_by(file, block, random), block);
        EXPECT_EQ(carved.extension, "gpg") << name << " " << block << " " << random;
        // Only a lower bound is tested: the carve may take in filler after the data, but must not
        // lose any of the sample.
        EXPECT_GE(carved.size, file.size()) << name << " " << block << " " << random;
      }
    }
  }
}

TEST(ToolSamples, ProgramsAreRenamedFromTheirVersionResource) {
  // The name found in the program goes between the carved number and the extension. The DLL sample
  // expects its carved name back unchanged.
  EXPECT_EQ(rename_as_carved(format_exe, sample("setup.exe"), "f0001234.exe"), "f0001234_setup.exe");
  EXPECT_EQ(rename_as_carved(format_exe, sample("sample.dll"), "f0000077.dll"), "f0000077.dll");
}
