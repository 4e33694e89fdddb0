// Monkey's Audio, WavPack, CAF, speech recordings, Flash video and Didson files.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/local_time.h"
#include "engine/formats/media/media_bytes_test_support.h"

using namespace formattest;
using namespace mediatest;

namespace {

// Sets the signature and the version at offset 4; the table test pads the rest with zeros, so the
// version alone separates 3990 (accepted) from 3000 and 6000 (refused).
Bytes ape(std::uint16_t version) {
  Bytes b = text_bytes("MAC ");
  put_le16_at(b, 4, version);
  return b;
}

// length counts the whole block, its 32-byte header included, so it must be at least 32 or the
// filler count wraps around. index is the position stored at offset 16: 0 marks a first block, and
// a header test refuses 44100.
Bytes wavpack_block(std::uint32_t length, std::uint32_t index) {
  Bytes b = text_bytes("wvpk");
  // The stored size leaves out the signature and the size field itself: a 1000-byte block stores
  // 992.
  put_le32_at(b, 4, length - 8);
  put_le16_at(b, 8, 0x410);
  put_le32_at(b, 16, index);
  put_bytes(b, 32, filler(length - 32));
  return b;
}


// A CAF file: header, desc chunk and a data chunk of data_size bytes (-1: to the end of the file).
Bytes caf(std::int64_t data_size, std::size_t data_bytes) {
  Bytes b = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
  put_bytes(b, 8, text_bytes("desc"));
  put_be64_at(b, 12, 32);
  put_bytes(b, 20, filler(32));
  put_bytes(b, b.size(), text_bytes("data"));
  // -1 is stored as eight 0xFF bytes. The headers before the data take 8 + 12 + 32 + 12 = 64
  // bytes, so 5000 data bytes make a file of 5064.
  put_be64_at(b, b.size(), static_cast<std::uint64_t>(data_size));
  put_bytes(b, b.size(), filler(data_bytes, 4));
  return b;
}

// digits holds two stamps of twelve characters; the expected times come from the first one.
Bytes speech(std::uint8_t version, const char* kind, const std::string& digits) {
  Bytes b = {version};
  put_bytes(b, 1, text_bytes(kind));
  // The spaces bring the text up to byte 38, where the recording time is read.
  b.resize(38, 0x20);
  put_bytes(b, 38, text_bytes(digits));
  return b;
}

// version is the fourth byte, directly after the letters. A start text without the expected
// separators still leaves the header accepted, with time 0.
Bytes ddf(std::uint8_t version, std::uint32_t beams, std::uint32_t samples, const char* start = "2019-05-04_103000") {
  Bytes b = text_bytes("DDF");
  b.push_back(version);
  put_le32_at(b, 16, beams);
  put_le32_at(b, 24, samples);
  b.resize(63, 0);
  put_bytes(b, 63, text_bytes(start));
  return b;
}

}  // namespace

// An empty extension marks a header that must be refused. The pairs sit on both sides of a limit:
// years 79 and 80 give 2079 and 1980, and 4096 samples pass where 4097 do not. A letter at the end
// of the second stamp refuses a ds2 header but not a dss one.
TEST(SoundSpeechVideo, HeadersAreChecked) {
  struct Case {
    const char* name;
    const format_descriptor* format;
    Bytes block;
    const char* extension;
    std::int64_t time;
  } cases[] = {
      {"ape 3990", &format_ape, ape(3990), "ape", 0},
      {"ape 3000", &format_ape, ape(3000), "", 0},
      {"ape 6000", &format_ape, ape(6000), "", 0},
      {"wavpack first block", &format_wv, wavpack_block(1000, 0), "wv", 0},
      {"wavpack later block", &format_wv, wavpack_block(1000, 44100), "", 0},
      {"caf", &format_caf, caf(100, 100), "caf", 0},
      {"ds2", &format_ds2, speech(3, "ds2", "190504103000190504103100"), "ds2",
       local_time_seconds(2019, 5, 4, 10, 30, 0)},
      {"ds2 year 79", &format_ds2, speech(3, "ds2", "790504103000190504103100"), "ds2",
       local_time_seconds(2079, 5, 4, 10, 30, 0)},
      {"ds2 year 80", &format_ds2, speech(3, "ds2", "800504103000190504103100"), "ds2",
       local_time_seconds(1980, 5, 4, 10, 30, 0)},
      {"ds2 with a letter", &format_ds2, speech(3, "ds2", "19050410300019050410310x"), "", 0},
      {"dss with a letter", &format_dss, speech(2, "dss", "19050410300019050410310x"), "dss",
       local_time_seconds(2019, 5, 4, 10, 30, 0)},
      {"flv audio and video", &format_flv, {'F', 'L', 'V', 1, 5}, "flv", 0},
      {"flv video", &format_flv, {'F', 'L', 'V', 1, 1}, "flv", 0},
      {"flv sound only", &format_flv, {'F', 'L', 'V', 1, 4}, "", 0},
      {"ddf 3", &format_ddf, ddf(3, 96, 512), "ddf", local_time_seconds(2019, 5, 4, 10, 30, 0)},
      {"ddf 4 of 48 beams", &format_ddf, ddf(4, 48, 512), "ddf", local_time_seconds(2019, 5, 4, 10, 30, 0)},
      {"ddf 4 of 1024 samples", &format_ddf, ddf(4, 48, 1024), "", 0},
      {"ddf 5 of 4096 samples", &format_ddf, ddf(5, 128, 4096), "ddf", local_time_seconds(2019, 5, 4, 10, 30, 0)},
      {"ddf 5 of 4097 samples", &format_ddf, ddf(5, 128, 4097), "", 0},
      {"ddf 5 without separators", &format_ddf, ddf(5, 64, 600, "2019.05.04 103000"), "ddf", 0},
  };
  for (const Case& c : cases) {
    Bytes block = c.block;
    // Short headers are padded and the 1000-byte WavPack block is cut, so the tests must decide
    // from 512 bytes.
    block.resize(512, 0);
    const HeaderAnswer answer = test_header(*c.format, block);
    EXPECT_EQ(answer.extension, c.extension) << c.name;
    // A refused header fills in no time to compare, so the 0 in those rows is not checked.
    if (answer.found) { EXPECT_EQ(answer.fresh.file_time, c.time) << c.name; }
  }
}

TEST(SoundSpeechVideo, WavPackStreamsEndAfterTheirBlocksAndTags) {
  const Bytes stream = concat({wavpack_block(1000, 0), wavpack_block(2000, 100), ape_tag(100)});
  // With 512-byte blocks the 3132 bytes span several buffers and records cross their borders; with
  // 4096 the whole stream lies in the first block.
  for (std::uint32_t block : {512u, 4096u})
    EXPECT_EQ(size_from_data_checks(format_wv, followed_by(stream, block, false), block), 1000u + 2000 + 132) << block;
  // A tag naming 0xFFFFFFF0 bytes puts the end past the disk: the blocks give no end.
  const Bytes huge_tag = concat({wavpack_block(1000, 0), ape_tag_header(0xFFFFFFF0), wavpack_block(2000, 100)});
  for (std::uint32_t block : {512u, 4096u})
    EXPECT_EQ(size_from_data_checks(format_wv, followed_by(huge_tag, block, false), block), 0u) << block;
}

TEST(SoundSpeechVideo, CafFilesEndAtTheirLastChunk) {
  const Bytes sized = caf(5000, 5000);
  // A data chunk of size -1 runs to the end of the file: the next header ends it.
  const Bytes open = caf(-1, 5000);
  for (std::uint32_t block : {512u, 4096u, 65536u}) {
    for (bool random : {false, true})
      EXPECT_EQ(carve_first_file(format_caf, followed_by(sized, block, random), block).size, sized.size()) << block;
    // Without a stated length the whole image is kept, including what follows the 5064 bytes of
    // the file itself.
    const Bytes image = followed_by(open, block, true);
    EXPECT_EQ(carve_first_file(format_caf, image, block).size, image.size()) << block;
  }
}
