// Pictures and fonts made by the real tools (fixtures/make_image_files.sh), each followed by
// random or zero blocks at every cluster size: the module decides the file's own length, and a
// PSD, which has no end after its sections, runs to the end of the image.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "testing/support/test_paths.h"

using namespace formattest;

namespace {

struct ToolFile {
  const char* file;
  const format_descriptor* format;
  const char* extension;
  bool runs_to_the_end;
};

}  // namespace

TEST(ImageFiles, EachIsRecoveredWithItsExtensionAndSize) {
  const ToolFile cases[] = {
      {"plasma.png", &format_png, "png", false},
      {"plasma.mng", &format_png, "mng", false},
      {"plasma.jng", &format_png, "jng", false},
      {"plasma.gif", &format_gif, "gif", false},
      {"small-palette.gif", &format_gif, "gif", false},
      {"plasma2.bmp", &format_bmp, "bmp", false},
      {"plasma3.bmp", &format_bmp, "bmp", false},
      {"plasma4.bmp", &format_bmp, "bmp", false},
      {"icon.ico", &format_ico, "ico", false},
      {"plasma.psd", &format_psd, "psd", true},
      {"DejaVuSans.ttf", &format_ttf, "ttf", false},
      {"DejaVuSerif-Bold.ttf", &format_ttf, "ttf", false},
  };
  for (const ToolFile& c : cases) {
    const Bytes file = read_file_bytes(kvtest::fixture_path(std::string("image-files/") + c.file));
    ASSERT_FALSE(file.empty()) << c.file;
    for (std::uint32_t block : {512u, 4096u, 65536u}) {
      for (bool random : {true, false}) {
        const Bytes image = followed_by(file, block, random);
        const Carved carved = carve_first_file(*c.format, image, block);
        EXPECT_EQ(carved.extension, c.extension) << c.file << " " << block << " " << random;
        EXPECT_EQ(carved.size, c.runs_to_the_end ? image.size() : file.size()) << c.file << " " << block << " " << random;
      }
    }
  }
}
