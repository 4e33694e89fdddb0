// The small sound, video and music-project modules.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"

using namespace formattest;
using namespace mediatest;

namespace {

// The sample data is 1000 bytes whatever data_size says, so a caller can state a size that does
// not match. The header length of 32 is stored at offset 4, and a stated 1000 gives 1032.
Bytes au_file(std::uint32_t data_size, std::uint32_t encoding = 3) {
  Bytes b = text_bytes(".snd");
  put_be32_at(b, 4, 32);
  put_be32_at(b, 8, data_size);
  put_be32_at(b, 12, encoding);
  put_be32_at(b, 16, 8000);
  put_be32_at(b, 20, 1);
  put_bytes(b, 24, text_bytes("sample\0\0"));
  put_bytes(b, 32, filler(1000));
  return b;
}

Bytes aiff(const char* form) {
  Bytes b = text_bytes("FORM");
  // The size leaves out the first 8 bytes, so 1192 stands for a file of 1200.
  put_be32_at(b, 4, 1200 - 8);
  put_bytes(b, 8, text_bytes(form));
  put_bytes(b, 12, filler(1200 - 12));
  return b;
}

Bytes ableton() {
  Bytes b = {0xAB, 0x1E, 0x56, 0x78, 0x03, 1, 2, 3, 4, 5, 6, 0x0C};
  put_bytes(b, 12, text_bytes("LiveDocument"));
  put_bytes(b, b.size(), filler(3000));
  put_bytes(b, b.size(), {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 1});
  // These seven bytes follow the end pattern and still belong to the file: the carving test
  // expects the full length, so the cut comes 7 bytes after the pattern.
  put_bytes(b, b.size(), {9, 9, 9, 9, 9, 9, 9});
  return b;
}

}  // namespace

TEST(SmallAudioVideo, HeadersAreChecked) {
  Bytes wtv = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11, 0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
  put_le32_at(wtv, 90, 0x100000);
  Bytes veg = text_bytes("riff.");
  put_le32_at(veg, 16, 5000);
  Bytes oversized_asf = asf_file(2000);
  // The header object's 64-bit size stands at offset 16. At 70000 it reaches beyond the block, and
  // the file must be refused.
  put_le64_at(oversized_asf, 16, 70000);
  // Size 0 beside an extension means that the file is recognised but its length is unknown, as for
  // the au whose data size is 0xFFFFFFFF. The asf row with 2^32 - 1 objects must finish with the
  // same 2000 bytes: the count alone may not drive the walk past the data.
  expect_sized_headers({
      {"amr", &format_amr, text_bytes("#!AMR\n"), "amr", 0},
      {"midi", &format_mid, midi(), "mid", 0},
      {"au", &format_au, au_file(1000), "au", 1032},
      {"au of unknown size", &format_au, au_file(0xFFFFFFFF), "au", 0},
      {"au of encoding 28", &format_au, au_file(1000, 28), "", 0},
      {"aiff", &format_aif, aiff("AIFF"), "aif", 1200},
      {"aifc", &format_aif, aiff("AIFC"), "aif", 1200},
      {"8svx", &format_aif, aiff("8SVX"), "", 0},
      {"dv", &format_dv, dv_stream(1, false), "dv", 0},
      {"asf", &format_asf, asf_file(2000), "asf", 2000},
      {"asf naming 2^32 - 1 objects", &format_asf, asf_file(2000, 0xFFFFFFFF), "asf", 2000},
      {"asf header object past the block", &format_asf, oversized_asf, "", 0},
      {"wtv", &format_wtv, wtv, "wtv", 0x10000},
      {"veg", &format_veg, veg, "veg", 5000},
      {"als", &format_als, ableton(), "als", 0},
      {"als without LiveDocument", &format_als, Bytes{0xAB, 0x1E, 0x56, 0x78, 0x03}, "", 0},
      {"all", &format_all, Bytes{0, 0, 0, 0x48, 0, 0, 6, 4}, "all", 0},
  });
  const HeaderAnswer asf = test_header(format_asf, [] {
    Bytes b = asf_file(2000);
    b.resize(4096);
    return b;
  }());
  EXPECT_EQ(asf.fresh.file_time, 1600000000);
}

TEST(SmallAudioVideo, FilesComeOutWithTheirSize) {
  const Bytes au = au_file(1000);
  // The DV sizes are whole frames. The broken frame has index 4, so four NTSC frames of 120000
  // bytes remain and the intact sixth is left out; three PAL frames of 144000 give 432000.
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"midi", &format_mid, midi(), "mid", midi().size()},
           {"au", &format_au, au, "au", au.size()},
           {"aifc", &format_aif, aiff("AIFC"), "aif", 1200},
           {"asf", &format_asf, asf_file(3000), "asf", 3000},
           {"als", &format_als, ableton(), "als", ableton().size()},
           {"NTSC dv whose fifth frame is broken", &format_dv, dv_stream(6, false, 4), "dv", 480000},
           {"PAL dv", &format_dv, dv_stream(3, true), "dv", 432000},
       })
    expect_planted(c);
}

// Nothing in these headers tells where the file ends, so the carved size must equal that of the
// whole image.
TEST(SmallAudioVideo, FilesWithoutSizeRunToTheNextHeader) {
  struct Case {
    const format_descriptor* format;
    Bytes file;
  } cases[] = {
      {&format_amr, concat({text_bytes("#!AMR\n"), filler(2000)})},
      {&format_all, concat({{0, 0, 0, 0x48, 0, 0, 6, 4}, filler(2000)})},
      {&format_au, au_file(0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    const Bytes image = followed_by(c.file, 512, true);
    EXPECT_EQ(carve_first_file(*c.format, image, 512).size, image.size()) << c.format->extension;
  }
  // A DV header inside a DV file in progress is one of its frames.
  format_tally tally{};
  // 120000 is the length of one NTSC frame, so the tested block stands where the second frame of
  // the running file begins.
  const file_recovery current = in_progress(format_dv, 120000, &tally);
  Bytes frame = dv_stream(1, false);
  frame.resize(512);
  EXPECT_FALSE(test_header(format_dv, frame, &current).found);
}
