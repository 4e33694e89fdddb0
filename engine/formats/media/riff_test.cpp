// RIFF files: the form types, the sizes, the AVI extension chain and frame walk, the chunk walk of
// the finish check, and RIFX projects.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"

using namespace formattest;
using namespace mediatest;

namespace {

// The little-endian size counts what follows the first 8 bytes, so a file is size + 8 bytes long.
// The form may be longer than four letters, as with "IDF LIST", and then runs on into the data.
Bytes form_header(const char* form, std::uint32_t size) {
  Bytes b = text_bytes("RIFF");
  put_le32_at(b, 4, size);
  put_bytes(b, 8, text_bytes(form));
  return b;
}

// A RIFF file of the form whose data is filler: size + 8 bytes in all.
Bytes riff_file(const char* form, std::uint32_t size) {
  Bytes b = form_header(form, size);
  // The four letters of the form are part of the size, so only size - 4 bytes of filler follow.
  // The size must be at least 4, or this unsigned subtraction wraps.
  put_bytes(b, 12, filler(size - 4));
  return b;
}

}  // namespace

TEST(RiffHeader, FormTypesNameTheFile) {
  // A form without its own extension still becomes "avi" if it is made of capitals and digits,
  // like XYZ1. A small letter or a dot makes the header invalid.
  expect_headers({
      {"wave", &format_riff, form_header("WAVE", 1000), "wav"},
      {"rmp3", &format_riff, form_header("RMP3", 1000), "wav"},
      {"cdr", &format_riff, form_header("CDR9", 1000), "cdr"},
      {"cda", &format_riff, form_header("CDDA", 1000), "cda"},
      {"midi", &format_riff, form_header("RMID", 1000), "mid"},
      {"idf", &format_riff, form_header("IDF LIST", 1000), "idf"},
      {"qcp", &format_riff, form_header("QLCM", 1000), "qcp"},
      {"cursor", &format_riff, form_header("ACON", 500), "ani"},
      {"cubase", &format_riff, form_header("NUND", 1000), "cpr"},
      {"other form", &format_riff, form_header("XYZ1", 1000), "avi"},
      {"lower case form", &format_riff, form_header("WaVE", 1000), ""},
      {"form ends in a dot", &format_riff, form_header("WAV.", 1000), ""},
      {"after effects", &format_riff,
       [] {
         Bytes b = form_header("Egg!", 0);
         // Changing the last letter turns RIFF into RIFX. That variant is accepted with the form
         // "Egg!" and refused with WAVE, as the last two rows show.
         b[3] = 'X';
         return b;
       }(),
       "aep"},
      {"rifx of another form", &format_riff,
       [] {
         Bytes b = form_header("WAVE", 0);
         b[3] = 'X';
         return b;
       }(),
       ""},
  });
}

TEST(RiffHeader, SizesFollowTheFormType) {
  // The size is written little-endian as the bytes 00 01 00 00, which read big-endian are
  // 0x00010000, and NUND adds 12 instead of 8. In the last row the sum is 0x100000007, so it has
  // to be computed in 64 bits.
  expect_sized_headers({
      {"wave", &format_riff, form_header("WAVE", 1000), "wav", 1008},
      {"cursor", &format_riff, form_header("ACON", 500), "ani", 508},
      {"cubase reads big-endian", &format_riff, form_header("NUND", 0x00000100), "cpr", 0x00010000 + 12},
      {"size needs 33 bits", &format_riff, form_header("WAVE", 0xFFFFFFFF), "wav", 0xFFFFFFFFull + 8},
  });
}

TEST(RiffCarving, FilesComeOutWithTheirSize) {
  Bytes rifx = form_header("Egg!", 0);
  rifx[3] = 'X';
  // RIFX sizes are big-endian, so this overwrites the field form_header() wrote. 12 + 2988 bytes
  // make 3000, which is 2992 + 8.
  put_be32_at(rifx, 4, 2992);
  put_bytes(rifx, 12, filler(2988));
  // A RIFX file keeps what follows it; one shorter than its size is rejected.
  Bytes short_rifx = rifx;
  put_be32_at(short_rifx, 4, 0x7FFFFFF0);
  // The list nested six deep comes out whole, while the one nested four deep is rejected in the
  // next test. What differs is whether the chunk walk gets down to the innermost list.
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"wave", &format_riff, riff_file("WAVE", 1000), "wav", 1008},
           {"cursor", &format_riff, riff_file("ACON", 500), "ani", 508},
           {"avi with hdrl, movi and idx1", &format_riff, avi_file(3, 700), "avi", avi_file(3, 700).size()},
           {"avi with two AVIX chunks", &format_riff, avi_with_avix(2), "avi", avi_with_avix(2).size()},
           {"avi whose frames follow the RIFF chunk", &format_riff, avi_frames_after_riff(5, 900), "avi",
            avi_frames_after_riff(5, 900).size()},
           {"lists nested six deep", &format_riff, avi_nested_lists(6), "avi", avi_nested_lists(6).size()},
       })
    expect_planted(c);
  // The expected length is that of the image, not the 3000 bytes of rifx: the stated size serves
  // as a minimum and not as a place to cut.
  for (std::uint32_t block : {512u, 4096u})
    EXPECT_EQ(carve_first_file(format_riff, followed_by(rifx, block, true), block).size,
              followed_by(rifx, block, true).size())
        << block;
  EXPECT_EQ(carve_first_file(format_riff, followed_by(short_rifx, 512, true), 512).size, 0u);
}

TEST(RiffCarving, AnAviWhoseChunkWalkLeavesTheFileIsRejected) {
  // The innermost list is walked at the fourth level, and its size runs past the written file.
  EXPECT_EQ(carve_first_file(format_riff, followed_by(avi_nested_lists(4), 512, false), 512).size, 0u);
}

TEST(RiffHeader, AnAviOfRiffSizeBelowTwelveIsFollowedAsAChain) {
  // A RIFF header takes 12 bytes, but these sizes put the end of the chunk at 8, 10 and 11. The
  // header must still be accepted as "avi", with the end at size + 8 and no minimum applied.
  for (std::uint32_t size : {0u, 2u, 3u}) {
    Bytes block = form_header("AVI ", size);
    block.resize(512, 0);
    const HeaderAnswer answer = test_header(format_riff, block);
    EXPECT_EQ(answer.extension, "avi") << size;
    EXPECT_EQ(answer.fresh.calculated_size, size + 8u) << size;
  }
}
