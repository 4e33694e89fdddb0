// MP3 streams: ID3v2 and frame headers, the frame walk over tags, and the tag searches.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/file_mp3.h"
#include "engine/formats/media/media_bytes_test_support.h"

using namespace formattest;
using namespace mediatest;

namespace {

// The size is stored as four groups of 7 bits, highest first, with the top bit of each byte clear.
// For 1000 the bytes are 0, 0, 7 and 0x68, since 7 * 128 + 104 = 1000. Bits above the 28th are
// dropped. The 10 bytes built here are not part of the size, so 1000 yields a 1010-byte tag, or
// 1020 with the version 4 footer.
Bytes id3_header(std::uint8_t version, std::uint8_t flags, std::uint32_t size) {
  Bytes b = text_bytes("ID3");
  b.push_back(version);
  b.push_back(0);
  b.push_back(flags);
  for (int shift : {21, 14, 7, 0}) b.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
  return b;
}

// An ID3v1 tag has a fixed length of 128 bytes: the 3 letters and 125 more.
Bytes id3v1() {
  Bytes b = text_bytes("TAG");
  put_bytes(b, 3, filler(125));
  return b;
}

// The lyrics fields come first, then six digits and the end marker LYRICS200. A walk going forward
// learns where the tag ends from that marker, the same one the find_lyrics_end test uses.
Bytes lyrics3_v2() {
  Bytes b = text_bytes("LYRICSBEGININD00003110LYR00020[00:01]korvalen sample");
  put_bytes(b, b.size(), text_bytes("000055LYRICS200"));
  return b;
}

}  // namespace

TEST(Mp3Header, TagsAndFrameRunsAreRecognised) {
  // 320 kbit/s at 32 kHz: 1440 bytes, so two frames cover the walk.
  const Bytes big_frame = mp3_frame(0xFB, 0xE8, 1440);
  // MPEG 2, 80 kbit/s at 22.05 kHz: 261 bytes.
  Bytes mpeg2_frames;
  // Eight frames make 2088 bytes, while seven would make 1827. All eight are expected in the
  // calculated size.
  for (int i = 0; i < 8; ++i) put_bytes(mpeg2_frames, mpeg2_frames.size(), mp3_frame(0xF3, 0x90, 261));
  expect_sized_headers(
      {
          {"ID3v2.4 with footer", &format_mp3, id3_header(4, 0x10, 1000), "mp3", 1020},
          {"ID3v2.3", &format_mp3, id3_header(3, 0, 1000), "mp3", 1010},
          {"ID3v2.4 footer flag on v3 ignored", &format_mp3, id3_header(3, 0x10, 1000), "mp3", 1010},
          {"ID3 version 5", &format_mp3, id3_header(5, 0, 1000), "", 0},
          {"two chained frames", &format_mp3, concat({big_frame, big_frame}), "mp3", 2880},
          {"frames past the walk", &format_mp3, mp3_frames(6), "mp3", 2085},
          {"one frame then garbage", &format_mp3, concat({mp3_frame(), filler(2000)}), "", 0},
          {"second frame of Layer I", &format_mp3, concat({mp3_frame(), mp3_frame(0xFF), mp3_frames(4)}), "", 0},
          {"bit-rate index 15", &format_mp3, concat({mp3_frame(0xFB, 0xF0), mp3_frames(4)}), "", 0},
          {"reserved sampling rate", &format_mp3, concat({mp3_frame(0xFB, 0x9C), mp3_frames(4)}), "", 0},
          {"MPEG 2 frames", &format_mp3, mpeg2_frames, "mp3", 261 * 8},
      },
      4096);
}

TEST(Mp3Header, AFrameInsideAnMp3InProgressIsNotANewFile) {
  format_tally tally{};
  const file_recovery current = in_progress(format_mp3, 8192, &tally);
  // The same six frames are accepted by "frames past the walk" when no file is in progress, so the
  // refusal below comes from the current recovery.
  Bytes block = mp3_frames(6);
  block.resize(4096, 0);
  EXPECT_FALSE(test_header(format_mp3, block, &current).found);
}

TEST(Mp3Carving, StreamsEndAfterTheirLastFrameOrTag) {
  // The tag states 300 bytes and 300 zeros follow it, so the first frame is found at 310. The walk
  // has to jump by the stated size, as zeros are no frame header.
  const Bytes tagged = concat({id3_header(3, 0, 300), Bytes(300, 0), mp3_frames(30), id3v1()});
  // A Lyrics3 tag and a TAG block stand between two runs of frames. Neither may end the file,
  // which has to reach the last TAG.
  const Bytes with_lyrics = concat({mp3_frames(12), lyrics3_v2(), id3v1(), mp3_frames(12), id3v1()});
  const Bytes ape = concat({mp3_frames(10), ape_tag(40), mp3_frames(3)});
  // The stated tag size is 16 bytes short of 2^32, so a 32-bit sum with the offset of 4170 would
  // wrap backwards. The expected size is 0: the file is dropped, not cut before the tag as it is
  // at a bad frame.
  const Bytes huge_ape = concat({mp3_frames(10), ape_tag_header(0xFFFFFFF0), mp3_frames(3)});
  // Where a bad frame or an unfinished tag ends the stream, the file keeps the nine frames before
  // it, 9 * 417 = 3753 bytes, and the good frames behind a bad one are left out.
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"ID3v2, padding, frames, ID3v1", &format_mp3, tagged, "mp3", tagged.size()},
           {"Lyrics3 v2 and TAG inside", &format_mp3, with_lyrics, "mp3", with_lyrics.size()},
           {"APE tag inside", &format_mp3, ape, "mp3", ape.size()},
           {"APE tag of 0xFFFFFFF0 bytes rejects it", &format_mp3, huge_ape, "mp3", 0},
           {"Layer I frame ends it", &format_mp3, concat({mp3_frames(9), mp3_frame(0xFF), mp3_frames(9)}), "mp3",
            9 * 417},
           {"bit-rate index 15 ends it", &format_mp3, concat({mp3_frames(9), mp3_frame(0xFB, 0xF0), mp3_frames(9)}),
            "mp3", 9 * 417},
           {"a Lyrics3 tag without its end marker ends it", &format_mp3,
            concat({mp3_frames(9), text_bytes("LYRICSBEGIN"), filler(6000)}), "mp3", 9 * 417},
       })
    expect_planted(c);
}

TEST(Mp3Tags, LyricsEndIsSearchedOnlyBelowTheLimit) {
  Bytes data = filler(100);
  // The marker is 9 bytes long and fills 60 to 68, so the position after it is 69. That is the
  // value returned, with 0 meaning that no marker was found. A limit of 69 just takes in the last
  // byte and 68 does not.
  put_bytes(data, 60, text_bytes("LYRICS200"));
  EXPECT_EQ(find_lyrics_end("LYRICS200", data.data(), 100), 69u);
  EXPECT_EQ(find_lyrics_end("LYRICS200", data.data(), 69), 69u);
  EXPECT_EQ(find_lyrics_end("LYRICS200", data.data(), 68), 0u);
  // The limit is the end of the data: a marker cut by it is not read past.
  const Bytes cut(data.begin(), data.begin() + 65);
  // The copy ends after "LYRIC" and has its own allocation, so reading on would leave the vector
  // instead of finding the rest of the marker.
  EXPECT_EQ(find_lyrics_end("LYRICS200", cut.data(), 65), 0u);
}

namespace {

// The block is 14 bytes: four zeros, the eight digits and two zeros. musicmatch() takes off this
// 14 to get back to the end of the image, so both must change together.
Bytes musicmatch_end() { return concat({Bytes(4, 0), text_bytes("18273645"), Bytes(2, 0)}); }

// A MusicMatch tag: optional 256-byte header, image, its end marker, then the fixed area whose
// version text stands at 7868 + 280 bytes after the image end.
Bytes musicmatch(bool header, std::uint32_t image_size) {
  Bytes b;
  // The length of 10 is passed explicitly because a plain C string would stop at the first NUL and
  // lose both of them.
  if (header) put_bytes(b, 0, text_bytes(std::string("18273645\0\0", 10)));
  b.resize(header ? 256 : 0);
  put_bytes(b, b.size(), text_bytes("jpg "));
  put_le32_at(b, b.size(), image_size);
  put_bytes(b, b.size(), filler(image_size));
  put_bytes(b, b.size(), musicmatch_end());
  // The fixed area is measured from the end of the image, not from the end of its marker. With no
  // header and a 100-byte image the image ends at 108 and the text stands at 108 + 280 + 7868 =
  // 8256.
  const std::size_t f = b.size() - 14 + 280 + 7868;
  b.resize(f, 0x20);
  put_bytes(b, f, text_bytes("Brava Software Inc."));
  // The tag ends 48 bytes after the start of the version text. The 300 bytes behind it are not
  // part of the tag, which is why the tests expect the length of the data less 300.
  b.resize(f + 48 + 300, 0x20);
  return b;
}

}  // namespace

TEST(Mp3Tags, MusicMatchTagSizes) {
  const Bytes plain = musicmatch(false, 100);
  EXPECT_EQ(musicmatch_tag_size(plain.data(), 0, static_cast<std::uint32_t>(plain.size())), plain.size() - 300);
  // The header moves everything by 256 bytes, so the expected tag size grows from 8304 to 8560.
  const Bytes with_header = musicmatch(true, 100);
  EXPECT_EQ(musicmatch_tag_size(with_header.data(), 0, static_cast<std::uint32_t>(with_header.size())),
            with_header.size() - 300);
  // A header whose image size field lies past the buffer.
  const Bytes cut(with_header.begin(), with_header.begin() + 200);
  EXPECT_EQ(musicmatch_tag_size(cut.data(), 0, 200), 0u);
}

TEST(Mp3Tags, AMusicMatchImageSizeNearFourGigabytesIsNoTag) {
  // 256 + 8 + size wraps to 100 in 32 bits, where an end marker and a version text stand.
  Bytes b = musicmatch(true, 0);
  // The data is made long enough to hold the false marker at 100 and the false text at 8248, so
  // the wrapped offsets would lead to bytes that really match.
  b.resize(20000, 0x20);
  // The image size field follows the 256-byte header and the four letters, at 260. The value is
  // 2^32 - 164, and 264 + 2^32 - 164 leaves 100 in 32 bits. The sum has to be checked before it is
  // used as an offset.
  put_le32_at(b, 260, 0xFFFFFFFFu - 263 + 100);
  put_bytes(b, 100, musicmatch_end());
  put_bytes(b, 100 + 280 + 7868, text_bytes("Brava Software Inc."));
  EXPECT_EQ(musicmatch_tag_size(b.data(), 0, static_cast<std::uint32_t>(b.size())), 0u);
}
