#include "engine/formats/held_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/formats/carving_io.h"
#include "engine/carve/output_files.h"
#include "testing/support/test_paths.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u32 PIECE = 65536;

// Position-dependent bytes, as many as the largest case appends.
const Bytes& source() {
  static const Bytes bytes = [] {
    Bytes b(held_output::WINDOW + 2 * PIECE);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(i * 7 + i / 251);
    return b;
  }();
  return bytes;
}

Bytes pattern(u64 from, u64 count) { return Bytes(source().begin() + from, source().begin() + from + count); }

// Appends the first `total` bytes of the source in pieces, as the pass appends blocks.
void append_pattern(held_output& output, u64 total) {
  for (u64 at = 0; at < total; at += PIECE)
    ASSERT_TRUE(output.append(source().data() + at, static_cast<u32>(total - at < PIECE ? total - at : PIECE)));
}

Bytes whole_file(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  Bytes b(static_cast<std::size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  b.resize(std::fread(b.data(), 1, b.size(), file));
  return b;
}

// A temporary file whose output is held, with the write counts cleared.
struct HeldFile {
  std::FILE* file = std::tmpfile();
  held_output output;
  HeldFile() {
    carving_io = {0, 0, 0};
    if (file != nullptr) output.begin(file);
  }
  ~HeldFile() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

// While held, the file reads as appended, across what is written and what is held; at its end only
// the bytes below its size are written, and a file that outgrew the window is cut.
TEST(HeldOutput, WritesOnlyTheBytesBelowTheDecidedSize) {
  constexpr u64 W = held_output::WINDOW;
  struct Case {
    u64 appended, size, written;
  } cases[] = {
      {3 * PIECE, 1000, 1000},
      {3 * PIECE, 5 * PIECE, 3 * PIECE},  // a size beyond the bytes keeps them all
      {W + 2 * PIECE, W - 100, W},        // the window went out before the size was known
      {W + 2 * PIECE, W + 1000, W + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appended);
    HeldFile held;
    std::FILE* const file = held.file;
    ASSERT_NE(file, nullptr);
    append_pattern(held.output, c.appended);
    for (u64 at : {u64{0}, c.appended / 2, W - 10, c.appended - 50}) {
      if (at >= c.appended) continue;
      Bytes read(100);
      read.resize(read_file_at(file, at, read.data(), read.size()));
      EXPECT_EQ(read, pattern(at, c.appended - at < 100 ? c.appended - at : 100)) << at;
    }
    EXPECT_EQ(end_output_file(file, c.size), 0);
    EXPECT_EQ(carving_io.bytes_written, c.written);
    const u64 kept = c.size < c.appended ? c.size : c.appended;
    EXPECT_EQ(whole_file(file), pattern(0, kept));
  }
}

// Bytes appended in one run from the caller's memory are read from there; once the caller says its
// memory will change they are the output's own, and later bytes from elsewhere follow them, in reads
// across the two and in a file that ends inside the later bytes.
TEST(HeldOutput, KeepsTheCallersBytesBeforeTheyChange) {
  for (u64 size : {u64{3 * PIECE}, u64{2 * PIECE + 100}}) {
    SCOPED_TRACE(size);
    HeldFile held;
    ASSERT_NE(held.file, nullptr);
    Bytes view = pattern(0, 2 * PIECE);
    ASSERT_TRUE(held.output.append(view.data(), PIECE));
    ASSERT_TRUE(held.output.append(view.data() + PIECE, PIECE));
    Bytes read(2 * PIECE);
    EXPECT_EQ(read_file_at(held.file, 0, read.data(), read.size()), read.size());
    EXPECT_EQ(read, pattern(0, 2 * PIECE));
    held.output.keep();
    view.assign(view.size(), 0);
    const Bytes later = pattern(2 * PIECE, PIECE);
    ASSERT_TRUE(held.output.append(later.data(), PIECE));
    Bytes across(100);
    EXPECT_EQ(read_file_at(held.file, 2 * PIECE - 50, across.data(), across.size()), across.size());
    EXPECT_EQ(across, pattern(2 * PIECE - 50, 100));
    EXPECT_EQ(end_output_file(held.file, size), 0);
    EXPECT_EQ(carving_io.bytes_written, size);
    EXPECT_EQ(whole_file(held.file), pattern(0, size));
  }
}

TEST(HeldOutput, ARejectedFileIsNeverWritten) {
  HeldFile held;
  ASSERT_NE(held.file, nullptr);
  append_pattern(held.output, 3 * PIECE);
  EXPECT_EQ(drop_output_file(held.file), 0);
  EXPECT_EQ(carving_io.write_calls, 0u);
  EXPECT_TRUE(whole_file(held.file).empty());
}

// A write that fails is noted for the file and answered at its end, whatever is still held.
TEST(HeldOutput, AFailedWriteIsAnsweredAtTheFilesEnd) {
  const std::string name = kvtest::scratch_dir() + "/held-read-only";
  std::FILE* create = std::fopen(name.c_str(), "wb");
  ASSERT_NE(create, nullptr);
  std::fclose(create);
  for (u64 appended : {u64{PIECE}, u64{held_output::WINDOW} + PIECE}) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    held_output output;
    output.begin(file);
    Bytes piece(PIECE, 1);
    bool appended_all = true;
    for (u64 at = 0; at < appended; at += PIECE) appended_all = output.append(piece.data(), PIECE) && appended_all;
    EXPECT_EQ(appended_all, appended <= held_output::WINDOW);
    EXPECT_NE(end_output_file(file, appended), 0);
    EXPECT_NE(output.error(), 0);
    std::fclose(file);
  }
  std::filesystem::remove(name);
}
