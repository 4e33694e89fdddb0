// The InDesign, Matroska and Blu-ray modules, which the format table does not list: called here
// directly, with the comparisons other modules make against them.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"
#include "engine/formats/media/unlisted_formats.h"

using namespace formattest;
using namespace mediatest;

namespace {

// An EBML element with a one-byte size.
Bytes element(const Bytes& id, const Bytes& data) {
  Bytes b = id;
  // The top bit marks a one-byte size, which leaves seven bits for the value. The data must stay
  // below 127 bytes, as 0xFF would mean an unknown size.
  b.push_back(static_cast<std::uint8_t>(0x80 | data.size()));
  put_bytes(b, b.size(), data);
  return b;
}

const Bytes ebml = {0x1A, 0x45, 0xDF, 0xA3};
const Bytes segment = {0x18, 0x53, 0x80, 0x67};
const Bytes doctype = {0x42, 0x82};

// An EBML header naming the document type, then a Segment of segment_bytes bytes whose size field
// is given as 8 bytes (unknown: all value bits set).
Bytes ebml_file(const std::string& type, std::uint64_t segment_bytes, bool unknown = false) {
  // A child ahead of the DocType, so the module has to step over one element to find the type.
  Bytes header = element({0x42, 0x86}, {1});
  put_bytes(header, header.size(), element(doctype, text_bytes(type)));
  Bytes b = element(ebml, header);
  put_bytes(b, b.size(), segment);
  // A leading 0x01 announces an eight-byte size with 56 value bits: 1000 is written as 01 00 00 00
  // 00 00 03 E8.
  const std::uint64_t size_field = unknown ? 0x01FFFFFFFFFFFFFFull : (0x01ull << 56 | segment_bytes);
  put_be64_at(b, b.size(), size_field);
  put_bytes(b, b.size(), filler(segment_bytes));
  return b;
}

// The 16 signature bytes, the word after them and the little-endian page count at offset 280; the
// gap between is left to the padding of put_le32_at.
Bytes indesign(std::uint32_t pages) {
  Bytes b = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
  put_bytes(b, 16, text_bytes("DOCUMENT"));
  put_le32_at(b, 280, pages);
  return b;
}

}  // namespace

TEST(MkvHeader, DocTypeAndSegmentDecide) {
  Bytes zero_size = ebml_file("webm", 10);
  // Byte 4 is the size byte behind the four id bytes; a zero there has no length marker bit.
  zero_size[4] = 0;
  Bytes huge_doctype = ebml;
  Bytes huge_header = element({0x42, 0x86}, {1});
  put_bytes(huge_header, huge_header.size(), doctype);
  // An eight-byte size of 2^56 - 2, just below the unknown pattern, with no data behind it. It is
  // written by hand because element() can state one-byte sizes alone.
  put_bytes(huge_header, huge_header.size(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
  huge_doctype.push_back(static_cast<std::uint8_t>(0x80 | huge_header.size()));
  put_bytes(huge_doctype, huge_doctype.size(), huge_header);
  put_bytes(huge_doctype, huge_doctype.size(), segment);
  // A Segment of one byte: size 0x81, then the data. The header is thus refused for its DocType
  // and not for a missing Segment.
  put_bytes(huge_doctype, huge_doctype.size(), {0x81, 0});
  Bytes no_doctype = element(ebml, element({0x42, 0x86}, {1}));
  put_bytes(no_doctype, no_doctype.size(), segment);
  put_bytes(no_doctype, no_doctype.size(), {0x81, 0});
  Bytes no_segment = ebml_file("webm", 10);
  // Counted from the end: 10 data bytes, 8 size bytes and 4 id bytes lead to the first byte of the
  // Segment id.
  no_segment[no_segment.size() - 10 - 8 - 4] = 0x19;
  // The last column is the expected size; it is 0 for refused headers and for an accepted file
  // whose Segment has no known size.
  expect_sized_headers({
      {"matroska", &format_mkv, ebml_file("matroska", 1000), "mkv", ebml_file("matroska", 1000).size()},
      {"webm", &format_mkv, ebml_file("webm", 1000), "webm", ebml_file("webm", 1000).size()},
      {"other type", &format_mkv, ebml_file("mka3", 1000), "ebml", ebml_file("mka3", 1000).size()},
      {"unknown Segment size", &format_mkv, ebml_file("matroska", 1000, true), "mkv", 0},
      {"size starting with a zero byte", &format_mkv, zero_size, "", 0},
      {"DocType of 2^56 bytes", &format_mkv, huge_doctype, "", 0},
      {"no DocType", &format_mkv, no_doctype, "", 0},
      {"no Segment", &format_mkv, no_segment, "", 0},
  });
}

TEST(MkvCarving, FilesEndWithTheirSegment) {
  expect_planted({"webm", &format_mkv, ebml_file("webm", 20000), "webm", ebml_file("webm", 20000).size()});
}

TEST(MkvCarving, MpegFramesInsideAMatroskaFileAreNoNewFile) {
  format_tally tally{};
  const file_recovery current = in_progress(format_mkv, 4096, &tally);
  Bytes frames = mp3_frames(6);
  frames.resize(4096);
  // Shows that the frames are a good header on their own, so the refusal below comes from the
  // Matroska file in progress.
  EXPECT_TRUE(test_header(format_mp3, frames).found);
  EXPECT_FALSE(test_header(format_mp3, frames, &current).found);
}

TEST(InddCarving, PagesGiveTheSizeAndTheTailIsBounded) {
  Bytes block = indesign(9);
  block.resize(512);
  const HeaderAnswer answer = test_header(format_indd, block);
  EXPECT_EQ(answer.extension, "indd");
  // Nine pages and one more of 4096 bytes: 10 * 4096 = 40960.
  EXPECT_EQ(answer.fresh.calculated_size, 40960u);
  // The tail may at most double the calculated size, 2 * 40960 = 81920. Between the two limits the
  // file keeps its length, and below 40960 it is rejected with 0.
  EXPECT_EQ(finish_check(answer.fresh, filler(100000)), 81920u);
  EXPECT_EQ(finish_check(answer.fresh, filler(50000)), 50000u);
  EXPECT_EQ(finish_check(answer.fresh, filler(40000)), 0u);
  Bytes most_pages = indesign(0xFFFFFFFF);
  most_pages.resize(512);
  // The page count plus one is 2^32, which must be computed in 64 bits; in 32 bits it would wrap
  // to 0.
  EXPECT_EQ(test_header(format_indd, most_pages).fresh.calculated_size, 0x100000000ull * 4096);
}
