// Sound files made by sox, lame and wavpack (fixtures/make_media_files.sh), carved from random and
// zero filler at every cluster size: each comes out whole, with its own length.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"
#include "testing/support/test_paths.h"

using namespace formattest;
using namespace mediatest;

namespace {

// Callers check the size of the result before using it, so a missing or empty fixture is reported
// as such.
Bytes sample(const std::string& name) { return read_file_bytes(kvtest::fixture_path("media-files/" + name)); }

}  // namespace

// Each fixture is planted with its own size as the expected length. AIFF and AIFC share one format
// and one extension.
TEST(MediaFiles, EachIsRecoveredWithItsExtensionAndLength) {
  struct Case {
    const char* file;
    const format_descriptor* format;
    const char* extension;
  } cases[] = {
      {"tone.wav", &format_riff, "wav"}, {"tone.aiff", &format_aif, "aif"}, {"tone.aifc", &format_aif, "aif"},
      {"tone.au", &format_au, "au"},     {"tone.caf", &format_caf, "caf"},  {"tagged.mp3", &format_mp3, "mp3"},
      {"plain.mp3", &format_mp3, "mp3"},
  };
  for (const Case& c : cases) {
    const Bytes file = sample(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    expect_planted({c.file, c.format, file, c.extension, file.size()});
  }
}

TEST(MediaFiles, TheTaggedMp3StartsWithItsTagAndEndsWithTheId3v1Tag) {
  const Bytes file = sample("tagged.mp3");
  // Must stop the test on failure: the iterator arithmetic below needs at least 128 bytes.
  ASSERT_GT(file.size(), 128u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 3), text_bytes("ID3"));
  EXPECT_EQ(Bytes(file.end() - 128, file.end() - 125), text_bytes("TAG"));
}

// WavPack files are recognised but not written out, so the stream is measured through its data
// check instead of being planted. The filler behind it supplies the bytes that match no block or
// tag, at which data_check_wv reports the end. Three block sizes with random and zero filler make
// six runs, which puts the block headers at different places in the buffer.
TEST(MediaFiles, AWavPackStreamIsFollowedToItsEnd) {
  const Bytes file = sample("tone.wv");
  ASSERT_FALSE(file.empty());
  for (std::uint32_t block : {512u, 4096u, 65536u})
    for (bool random : {true, false})
      EXPECT_EQ(size_from_data_checks(format_wv, followed_by(file, block, random), block), file.size())
          << block << (random ? " random" : " zero");
}
