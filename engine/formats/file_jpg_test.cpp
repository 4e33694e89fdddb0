/*
 * Tests the JPEG header test, the block walk and the finish checks on pictures built in memory.
 * header_test gives a picture a full block to stand in, feed drives the walk with a sliding
 * two-block buffer, and WrittenFile puts the bytes on disk for the checks that re-read them.
 * Expected positions follow from the layout of the built pictures: a JFIF segment of 18 bytes
 * after the 2-byte start marker, then 69 bytes of quantisation table, 19 of frame header and the
 * Huffman table.
 */
#include "engine/formats/file_jpg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/formats/avi_frames.h"
#include "engine/formats/format_bytes_test_support.h"
#include "testing/support/test_paths.h"

using formattest::Bytes;
using formattest::make_exif_segment;
using formattest::make_jpeg;

namespace {

// These descriptors and tallies let a test pretend that a jpg, riff or mov file is in progress.
format_descriptor jpg_format{"jpg", "", 0, 0, 1, 1, nullptr};
format_descriptor riff_format{"riff", "", 0, 0, 1, 1, nullptr};
format_descriptor mov_format{"mov", "", 0, 0, 1, 1, nullptr};
format_tally jpg_tally{0, 0, &jpg_format};
format_tally riff_tally{0, 0, &riff_format};
format_tally mov_tally{0, 0, &mov_format};

// Fills short pictures up to 64 KiB with zeros, so a walk that runs past the picture meets a 00
// byte instead of the end of the block.
int header_test(const Bytes& block, const file_recovery* current, file_recovery* fresh) {
  Bytes padded = block;
  if (padded.size() < 65536) padded.resize(65536, 0);
  return header_test_jpg(padded.data(), static_cast<u32>(padded.size()), 0, current, fresh);
}

// Feeds the file to the data check block by block, as the carving pass does; returns the file
// offset of the block where it answered 2 (or the size when it never did).
u64 feed(const Bytes& bytes, u32 block_size, file_recovery* file) {
  file->calculated_size = 2;
  file->data_check = data_check_jpg;
  Bytes buffer(2 * block_size, 0);
  for (u64 at = 0; at < bytes.size(); at += block_size) {
    // The newer half becomes the older one before the next block is copied in, so a marker cut by
    // a block boundary appears whole in the next call.
    std::memmove(buffer.data(), buffer.data() + block_size, block_size);
    std::memset(buffer.data() + block_size, 0, block_size);
    std::memcpy(buffer.data() + block_size, bytes.data() + at, std::min<u64>(block_size, bytes.size() - at));
    const int answer = file->data_check(buffer.data(), 2 * block_size, file);
    // Raised after the call, because during the call file_size must be the offset of the block in
    // the second half.
    file->file_size += block_size;
    if (answer == DATA_CHECK_END) return at;
  }
  return bytes.size();
}

// Starts from an emptied directory each time, so a thumbnail left by an earlier test can't satisfy
// an expectation. The file is open for reading and writing as long as the object lives.
struct WrittenFile {
  std::string dir;
  file_recovery file{};
  explicit WrittenFile(const Bytes& bytes, const std::string& name = "f0001234.jpg") {
    dir = kvtest::scratch_dir() + "/jpg/";
    std::filesystem::remove_all(dir);
    // Needed where the backslash is a path separator: the name with "sub\" in it then leads into
    // this directory.
    std::filesystem::create_directories(dir + "sub");
    reset_file_recovery(&file);
    std::snprintf(file.file_name, sizeof file.file_name, "%s%s", dir.c_str(), name.c_str());
    file.output_file = std::fopen(file.file_name, "wb+");
    std::fwrite(bytes.data(), 1, bytes.size(), file.output_file);
    file.block_size = 512;
  }
  ~WrittenFile() { std::fclose(file.output_file); }
};

// A file that can't be opened gives no bytes, so a comparison with an expected thumbnail fails
// instead of throwing.
Bytes file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(HeaderTestJpg, AcceptsAtTheFirstFrameMarkerWithTheMinimumSize) {
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  ASSERT_EQ(header_test(make_jpeg(1000), &current, &fresh), 1);
  EXPECT_STREQ(fresh.extension, "jpg");
  // The walk stops at the frame header at 2 + 18 + 69 = 89, which is below the minimum, so 288 is
  // used.
  EXPECT_EQ(fresh.min_size, 288u);
  EXPECT_EQ(fresh.calculated_size, 2u);
  EXPECT_EQ(fresh.data_check, data_check_jpg);
  EXPECT_EQ(fresh.file_check, file_check_jpg);
}

TEST(HeaderTestJpg, AHeaderOfOnlyMetadataNeedsAtLeast3072Bytes) {
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  auto comments_then = [](std::size_t length) {
    Bytes b = {0xFF, 0xD8};
    while (b.size() < length) {
      // Each turn adds chunk + 2 bytes, and the last chunk is cut so that the total is exactly the
      // requested length. For 3100 the sizes run 1004, 2006, 3008 and 3100.
      const std::size_t chunk = std::min<std::size_t>(1000, length - b.size() - 4 + 2);
      b.insert(b.end(), {0xFF, 0xFE, static_cast<u8>(chunk >> 8), static_cast<u8>(chunk)});
      b.resize(b.size() + chunk - 2, 'c');
    }
    return b;  // the walk then meets a 00 byte
  };
  Bytes longer = comments_then(3100);
  EXPECT_EQ(header_test(longer, &current, &fresh), 1);
  // The walk ends right behind the last comment, and that position becomes the minimum size. The
  // header of 2000 bytes falls below 3072 and is refused.
  EXPECT_EQ(fresh.min_size, longer.size());
  EXPECT_EQ(header_test(comments_then(2000), &current, &fresh), 0);
}

TEST(HeaderTestJpg, RefusesHeadersThatBelongToTheFileInProgress) {
  const Bytes thumbnail = make_jpeg(300, 160, 120);
  const Bytes big = make_jpeg(300, 640, 480);
  Bytes avi_frame = make_jpeg(300);
  // Turns the JFIF segment into the first 12 bytes of an AVI frame; the zero at offset 10 is
  // already there from the JFIF text.
  std::memcpy(avi_frame.data() + 6, "AVI1", 4);
  avi_frame[11] = 0x00;
  Bytes mov_frame = make_jpeg(300);
  mov_frame[13] = 0x01;  // JFIF 1.1 as movie frames carry it: units 1, density 0 x 0
  mov_frame[15] = 0x00;
  mov_frame[17] = 0x00;
  Bytes app12 = make_jpeg(300);
  app12[3] = 0xEC;
  struct Case {
    const Bytes* block;
    format_tally* in_progress;
    u64 file_size;
    // 0 means the header is left to the file in progress, 1 that it starts a new file. The pairs
    // 4096 and 4097, and 1024 and 1025, stand on either side of the two limits.
    int expected;
  } cases[] = {
      {&thumbnail, &jpg_tally, 4096, 0},  {&thumbnail, &jpg_tally, 4097, 1}, {&big, &jpg_tally, 100, 1},
      {&thumbnail, nullptr, 0, 1},        {&app12, &jpg_tally, 1024, 0},     {&app12, &jpg_tally, 1025, 1},
      {&avi_frame, &riff_tally, 10, 0},   {&avi_frame, &mov_tally, 10, 1},   {&mov_frame, &mov_tally, 10, 0},
  };
  // Both records are made anew for each case, so nothing set by one header test reaches the next.
  for (const Case& c : cases) {
    file_recovery current{}, fresh{};
    reset_file_recovery(&current);
    current.tally = c.in_progress;
    current.file_size = c.file_size;
    EXPECT_EQ(header_test(*c.block, &current, &fresh), c.expected) << c.file_size;
  }
}

TEST(HeaderTestJpg, AnyPictureInsideTheFramesOfAnAviIsAFrame) {
  const Bytes picture = make_jpeg(300, 640, 480);
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  current.tally = &riff_tally;
  current.file_size = 4096;
  // This picture lacks the AVI1 mark, so being inside a riff file is not enough to refuse it; the
  // frame walk set below is.
  EXPECT_EQ(header_test(picture, &current, &fresh), 1);
  current.data_check = data_check_avi_frames;
  EXPECT_EQ(header_test(picture, &current, &fresh), 0);
}

TEST(JpgGetDimensions, ReadsTheFirstFrameHeader) {
  const Bytes b = make_jpeg(10, 640, 480);
  const jpg_dimensions d = jpg_get_dimensions(b.data(), static_cast<u32>(b.size()));
  EXPECT_EQ(d.width, 640u);
  EXPECT_EQ(d.height, 480u);
  // The byte after the start marker is not FF, so the search stops at once and reports 0.
  const Bytes none = {0xFF, 0xD8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(jpg_get_dimensions(none.data(), static_cast<u32>(none.size())).width, 0u);
}

TEST(DataCheckJpg, EndsOneByteAfterTheEndOfImageMarker) {
  // Two block sizes place the markers differently against the block boundaries, and the result
  // must be the same.
  for (u32 block_size : {512u, 4096u}) {
    const Bytes b = make_jpeg(5000);  // holds FF 00 and restart markers in its scan
    file_recovery file{};
    reset_file_recovery(&file);
    const u64 end_block = feed(b, block_size, &file);
    // Rounds the offset of the last byte down to a block start: the walk has to end in the block
    // that holds the final marker byte.
    EXPECT_EQ(end_block, (b.size() - 1) / block_size * block_size);
    EXPECT_EQ(file.calculated_size, b.size());
    EXPECT_EQ(file.error_offset, 0u);
  }
}

TEST(DataCheckJpg, TheScansOfAProgressivePictureRunToTheEndOfImageMarker) {
  // After its first scan a progressive picture brings tables and the next scan header.
  const Bytes between_scans[] = {
      {0xFF, 0xC4, 0x00, 0x1F, 0x10, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
       10, 11},
      {0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02},
      {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10},
      {0xFF, 0xE5, 0x00, 0x04, 'x', 'y'},
      {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'},
  };
  const Bytes next_scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00};
  for (u32 block_size : {512u, 4096u}) {
    Bytes b = make_jpeg(3000);
    b.resize(b.size() - 2);  // the end marker comes after the last scan
    for (const Bytes& segment : between_scans) {
      b.insert(b.end(), segment.begin(), segment.end());
      b.insert(b.end(), next_scan.begin(), next_scan.end());
      // The values run from 21 to E0 in hexadecimal and never reach FF, so no marker arises by
      // chance. With 700 bytes, each scan is longer than a 512-byte block.
      for (int i = 0; i < 700; ++i) b.push_back(static_cast<u8>(0x21 + i % 0xC0));
    }
    b.insert(b.end(), {0xFF, 0xD9});
    file_recovery file{};
    reset_file_recovery(&file);
    EXPECT_EQ(feed(b, block_size, &file), (b.size() - 1) / block_size * block_size);
    EXPECT_EQ(file.calculated_size, b.size());
    EXPECT_EQ(file.error_offset, 0u);
  }
}

TEST(DataCheckJpg, ABadMarkerInTheScanEndsTheFileWithAnError) {
  Bytes b = make_jpeg(5000);
  const std::size_t bad = b.size() - 1000;
  b[bad] = 0xFF;
  // C8 is neither a restart marker nor one that may stand between scans, so the walk has to stop
  // here.
  b[bad + 1] = 0xC8;
  file_recovery file{};
  reset_file_recovery(&file);
  feed(b, 512, &file);
  // The error is recorded at the code byte, one behind the FF.
  EXPECT_EQ(file.error_offset, bad + 1);
}

TEST(DataCheckJpg, AShortHuffmanTableEndsTheFile) {
  Bytes b = make_jpeg(5000);
  // The start marker, JFIF segment, quantisation table and frame header come first, which puts the
  // Huffman table at 108.
  const std::size_t dht = 2 + 18 + 69 + 19;
  ASSERT_EQ(b[dht + 1], 0xC4);
  b[dht + 3] = 15;  // segment of 17 bytes
  file_recovery file{};
  reset_file_recovery(&file);
  // The table lies in the first block, so the walk ends there: 2 + 15 = 17 bytes is below the
  // minimum of 18.
  EXPECT_EQ(feed(b, 512, &file), 0u);
}

TEST(JpgCheckDht, JudgesTheFirstTable) {
  struct Case {
    u8 table;
    u8 first_count;
    u64 segment;
    int bad;
  } cases[] = {{0x00, 12, 33, 0}, {0x13, 12, 33, 0}, {0x04, 12, 33, 1}, {0x00, 13, 33, 1}, {0x00, 1, 17, 1}};
  for (const Case& c : cases) {
    Bytes b = {0xFF, 0xC4, 0, static_cast<u8>(c.segment - 2), c.table, c.first_count};
    b.resize(64, 0);
    EXPECT_EQ(jpg_check_dht(b.data(), b.size(), 0, c.segment) != 0, c.bad != 0);
  }
}

TEST(FileCheckJpg, KeepsAWholePictureAndWritesItsThumbnailBeside) {
  const Bytes thumbnail = make_jpeg(400, 80, 60);
  const Bytes b = make_jpeg(20000, 640, 480, make_exif_segment(thumbnail));
  WrittenFile w(b);
  // Set by hand to what the block walk would have found. The 300 bytes added to file_size stand
  // for data behind the picture that the check has to cut off.
  w.file.calculated_size = b.size();
  w.file.file_size = b.size() + 300;
  file_check_jpg(&w.file);
  EXPECT_EQ(w.file.file_size, b.size());
  // The thumbnail takes the picture's name with the leading f replaced by t.
  EXPECT_EQ(file_bytes(w.dir + "t0001234.jpg"), thumbnail);
}

TEST(FileCheckJpg, NamesTheThumbnailAfterTheLastSeparatorOfEitherKind) {
  const Bytes thumbnail = make_jpeg(400, 80, 60);
  const Bytes b = make_jpeg(2000, 640, 480, make_exif_segment(thumbnail));
  {
    // Where the backslash is an ordinary character, this names a file in the main directory; the
    // thumbnail's name must come out the same way in both cases.
    WrittenFile w(b, "sub\\f0000007.jpg");  // a Windows separator inside the name
    w.file.calculated_size = b.size();
    file_check_jpg(&w.file);
    EXPECT_EQ(file_bytes(w.dir + "sub\\t0000007.jpg"), thumbnail);
    EXPECT_EQ(file_bytes(w.file.file_name), b);  // never overwritten by its thumbnail
  }
  {
    // This name doesn't begin with f, so there is no letter to replace: no thumbnail may appear
    // and the picture must stay as it was.
    WrittenFile w(b, "b0000007.jpg");
    w.file.calculated_size = b.size();
    file_check_jpg(&w.file);
    EXPECT_FALSE(std::filesystem::exists(w.dir + "t0000007.jpg"));
    EXPECT_EQ(file_bytes(w.file.file_name), b);
  }
}

TEST(FileCheckJpg, APictureStartingInsideMarksTheError) {
  Bytes b = make_jpeg(20000);
  const Bytes second = make_jpeg(100);
  // Overwrites part of the scan with the start of another picture at 4096, which is a multiple of
  // the 512-byte block size set in WrittenFile.
  std::copy(second.begin(), second.end(), b.begin() + 4096);
  b[4096 + 3] = 0xEC;
  WrittenFile w(b);
  w.file.calculated_size = b.size();
  file_check_jpg(&w.file);
  EXPECT_EQ(w.file.file_size, 0u);
  // The error points to the first byte of the inner picture, and the size of 0 shows that the file
  // is rejected as a whole.
  EXPECT_EQ(w.file.error_offset, 4096u);
}

TEST(FileCheckJpg, ABrokenSegmentChainIsRejectedAtItsPosition) {
  Bytes b = make_jpeg(2000);
  // The table follows the start marker and the JFIF segment: 2 + 18 = 20.
  b[20] = 0x00;  // the DQT marker's FF
  WrittenFile w(b);
  w.file.calculated_size = b.size();
  file_check_jpg(&w.file);
  EXPECT_EQ(w.file.file_size, 0u);
  EXPECT_EQ(w.file.error_offset, 20u);
}

TEST(FileCheckMpo, TheIndexDecidesTheEnd) {
  // Builds a file whose APP2 segment holds an index of two images. Only the index is real; the
  // image data is zeros, so the end can come from nowhere but the listed sizes and offsets.
  auto mpo_with_images_ending_at = [](u32 second_image_size) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x00, 'M', 'P', 'F', 0x00};
    const std::size_t index_at = b.size();
    Bytes index = {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0, 3, 0};
    // Writes one 12-byte directory entry. The 16-bit tag and type are packed into one 32-bit
    // value, which in little-endian order puts the tag first, as the "II" byte order demands.
    auto entry = [&](u16 tag, u16 type, u32 count, u32 value) {
      for (u32 v : {u32{tag} | (u32{type} << 16), count, value})
        for (int k = 0; k < 4; ++k) index.push_back(static_cast<u8>(v >> (8 * k)));
    };
    entry(0xB000, 7, 4, 0x30303130);
    entry(0xB001, 4, 1, 2);
    // The 32 bytes are two image entries of 16 bytes each, found 50 bytes into the index.
    entry(0xB002, 7, 32, 50);
    // The header takes 10 bytes and the three entries 36, which makes 46. The four zeros up to 50
    // say that no further directory follows, and the image entries then start where the entry
    // above points.
    index.resize(50, 0);
    auto mp_entry = [&](u32 size, u32 offset) {
      for (u32 v : {0u, size, offset, 0u})
        for (int k = 0; k < 4; ++k) index.push_back(static_cast<u8>(v >> (8 * k)));
    };
    mp_entry(4000, 0);
    // Offsets count from the start of the index and not from the start of the file, which is why
    // index_at is added in the expectation below.
    mp_entry(second_image_size, 5000);
    index.resize(index.size() + 16, 0);
    b.insert(b.end(), index.begin(), index.end());
    // The segment length counts from its own two bytes on, so the start marker and the APP2
    // marker, 4 bytes in all, are left out.
    const std::size_t length = b.size() - 4;
    b[4] = static_cast<u8>(length >> 8);
    b[5] = static_cast<u8>(length);
    b.resize(12000, 0);
    return std::make_pair(b, index_at);
  };
  {
    auto [b, index_at] = mpo_with_images_ending_at(3000);
    WrittenFile w(b);
    w.file.file_size = b.size();
    file_check_mpo(&w.file);
    // The index starts at 10, so the last image ends at 10 + 5000 + 3000 = 8010, well inside the
    // 12000 bytes written.
    EXPECT_EQ(w.file.file_size, index_at + 5000 + 3000);
  }
  {
    auto [b, index_at] = mpo_with_images_ending_at(9000);
    WrittenFile w(b);
    w.file.file_size = b.size();
    file_check_mpo(&w.file);
    // Here the second image would end at 10 + 5000 + 9000 = 14010, beyond the 12000 bytes of the
    // file, so the file is rejected.
    EXPECT_EQ(w.file.file_size, 0u);
  }
}
