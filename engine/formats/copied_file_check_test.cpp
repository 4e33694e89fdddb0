// The carving formats' check of a copied file: a PNG is accepted at its own size only, and a
// copy whose first bytes start no format is left to the volume's evidence.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/copied_file_check.h"
#include "testing/support/test_paths.h"

namespace {

using Bytes = std::vector<u8>;

Bytes random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (u8& b : bytes) b = static_cast<u8>(generator());
  return bytes;
}

void add_chunk_header(Bytes* png, const char* type, u32 length) {
  for (int shift = 24; shift >= 0; shift -= 8) png->push_back(static_cast<u8>(length >> shift));
  png->insert(png->end(), type, type + 4);
}

void add_chunk(Bytes* png, const char* type, const Bytes& data) {
  add_chunk_header(png, type, static_cast<u32>(data.size()));
  png->insert(png->end(), data.begin(), data.end());
  png->insert(png->end(), 4, 0);  // the CRC, which the check does not read
}

// A picture's signature and header chunk.
Bytes png_start() {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  add_chunk(&png, "IHDR", Bytes{0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0});
  return png;
}

// A picture of 3,000 bytes: signature, header, one data chunk, end.
Bytes png_file() {
  Bytes png = png_start();
  add_chunk(&png, "IDAT", random_bytes(3000 - 8 - 25 - 12 - 12, 7));
  add_chunk(&png, "IEND", {});
  return png;
}

// Checks a copy made of head, hole bytes of a hole, then tail.
copied_file_verdict check(const Bytes& head, u64 hole = 0, const Bytes& tail = {}) {
  const std::string path = kvtest::scratch_dir() + "/copy.bin";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), out);
  std::fclose(out);
  std::filesystem::resize_file(path, head.size() + hole);
  out = std::fopen(path.c_str(), "ab");
  std::fwrite(tail.data(), 1, tail.size(), out);
  std::fclose(out);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  const copied_file_verdict verdict = check_copied_file(in, std::filesystem::file_size(path));
  std::fclose(in);
  std::filesystem::remove(path);
  return verdict;
}

TEST(CopiedFileCheck, AFormatDecidesOnlyWhatItsFirstBytesStart) {
  const Bytes png = png_file();
  ASSERT_EQ(png.size(), 3000u);
  Bytes longer = png;
  const Bytes tail = random_bytes(1500, 9);
  longer.insert(longer.end(), tail.begin(), tail.end());
  Bytes overwritten(png.begin(), png.begin() + 33);
  const Bytes other = random_bytes(png.size() - 33, 11);
  overwritten.insert(overwritten.end(), other.begin(), other.end());
  const struct {
    const char* what;
    Bytes bytes;
    copied_file_verdict verdict;
  } cases[] = {
      {"the picture at its size", png, COPY_MATCHES_FORMAT},
      {"the picture and another file's bytes after it", longer, COPY_CONTRADICTS_FORMAT},
      {"the picture cut short", Bytes(png.begin(), png.begin() + 2000), COPY_CONTRADICTS_FORMAT},
      {"another file's bytes after the header chunk", overwritten, COPY_CONTRADICTS_FORMAT},
      {"bytes of no format", random_bytes(3000, 13), COPY_FORMAT_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes), c.verdict) << c.what;
}

// A copy over 2 GiB is read to its end: the picture's end chunk lies past 2 GiB, after a data
// chunk of the largest length the format allows (a hole in the copy).
TEST(CopiedFileCheck, ACopyOver2GiBIsReadToItsEnd) {
  constexpr u32 data_length = 0x7FFFFFFF;
  Bytes head = png_start();
  add_chunk_header(&head, "IDAT", data_length);
  Bytes tail;
  add_chunk(&tail, "IEND", {});
  EXPECT_EQ(check(head, u64{data_length} + 4, tail), COPY_MATCHES_FORMAT);
}

}  // namespace
