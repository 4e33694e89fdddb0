/*
 * Runs single formats through header detection and a small block-by-block carving loop, so tests
 * can compare the extension and size with what they planted. OneFormatIndex builds the signature
 * index that find_header searches; carve_first_file feeds blocks to the format's data_check and
 * passes the written bytes to finish_check, which runs file_check on a real file. The helpers
 * further down build test images, drive tables of cases through these functions and test renaming.
 */
#include "engine/formats/format_carve_test_support.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_descriptors.h"
#include "testing/support/test_paths.h"

namespace formattest {

namespace {

// At least this much is shown to find_header, even when the blocks are smaller.
constexpr std::uint32_t HEADER_READ = 65536;

// The index of one format for the lifetime of the object.
struct OneFormatIndex {
  // The second row, with a null format, ends the list.
  format_choice_row table[2];
  format_tally* tallies;
  explicit OneFormatIndex(const format_descriptor& format) : table{{&format, 1}, {nullptr, 0}} {
    tallies = build_signature_index(table);
  }
  // The index is released before the tallies it was built with. It is reached without a handle, so
  // two of these objects should not be alive together.
  ~OneFormatIndex() {
    free_signature_index();
    engine_free(tallies);
  }
};

// Fills the window with the image's bytes from offset, as the pass reads them (zeros past its end).
void read_at(const Bytes& image, std::size_t offset, Bytes& window) {
  // For a 1000-byte image and offset 512, 488 bytes are copied and the rest of the window is
  // zeroed; an offset past the end gives zeros throughout.
  const std::size_t have = offset < image.size() ? std::min(window.size(), image.size() - offset) : 0;
  if (have > 0) std::memcpy(window.data(), image.data() + offset, have);
  std::memset(window.data() + have, 0, window.size() - have);
}

// A file of this test's own scratch folder: tmpfile names under Wine can meet those of test
// programs running at the same time.
std::FILE* file_with(const Bytes& bytes) {
  static int serial = 0;
  const std::string path = kvtest::scratch_dir() + "/written-" + std::to_string(++serial) + ".bin";
  // Opened for reading as well, since the format's check reads back what was written.
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file != nullptr && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  // A C stream needs a flush or a seek between writing and reading.
  if (file != nullptr) std::fflush(file);
  return file;
}

}  // namespace

// A null current stands for no file in progress and is replaced by a freshly reset record.
HeaderAnswer test_header(const format_descriptor& format, const Bytes& block, const file_recovery* current) {
  OneFormatIndex index(format);
  file_recovery none{};
  reset_file_recovery(&none);
  HeaderAnswer answer;
  reset_file_recovery(&answer.fresh);
  answer.fresh.block_size = 512;
  answer.found = find_header(block.data(), static_cast<u32>(block.size()), 0, current != nullptr ? current : &none,
                             &answer.fresh) == HEADER_FOUND;
  if (answer.found && answer.fresh.extension != nullptr) answer.extension = answer.fresh.extension;
  return answer;
}

Carved carve_first_file(const format_descriptor& format, const Bytes& image, std::uint32_t block_size) {
  OneFormatIndex index(format);
  // The window must hold a whole block, because the loop copies block_size bytes from it.
  const std::uint32_t read_size = block_size > HEADER_READ ? block_size : HEADER_READ;
  file_recovery file{}, scratch{};
  reset_file_recovery(&file);
  reset_file_recovery(&scratch);
  file.block_size = scratch.block_size = block_size;
  Bytes window(read_size);
  read_at(image, 0, window);
  // The file has to start at offset 0 of the image; otherwise the result is empty.
  if (find_header(window.data(), read_size, 0, &file, &scratch) != HEADER_FOUND) return {};
  copy_file_recovery(&file, &scratch);
  file.block_size = block_size;
  Carved carved{file.extension != nullptr ? file.extension : "", 0};

  Bytes written;
  // Holds the previous and the current block, the layout data_check expects; on the first call the
  // lower half is zeros.
  Bytes buffer(2 * std::size_t{block_size}, 0);
  for (std::size_t offset = 0; offset < image.size(); offset += block_size) {
    read_at(image, offset, window);
    if (offset > 0) {
      file_recovery next{};
      reset_file_recovery(&next);
      next.block_size = block_size;
      // A new header ends the file before its block is added, so that block is not part of the
      // written data.
      if (find_header(window.data(), read_size, 0, &file, &next) == HEADER_FOUND) break;
    }
    std::memmove(buffer.data(), buffer.data() + block_size, block_size);
    std::memcpy(buffer.data() + block_size, window.data(), block_size);
    written.insert(written.end(), window.begin(), window.begin() + block_size);
    int status = DATA_CHECK_GROW;
    // file_size still counts just the earlier blocks here: for the third block of 512 it is 1024.
    // Checks such as data_check_win add their offset within the block to it, so the increase must
    // come after the call.
    if (file.data_check != nullptr) status = file.data_check(buffer.data(), 2 * block_size, &file);
    file.file_size += block_size;
    // The block that ended the file is already in written; file_check then has to cut what lies
    // behind the real end.
    if (status == DATA_CHECK_END) break;
    if (format.size_limit != 0 && file.file_size >= format.size_limit) break;
  }
  std::uint64_t size = file.file_size;
  if (file.file_check != nullptr) size = finish_check(file, written);
  // A file below the format's minimum counts as not recovered, shown as size 0.
  if (size > 0 && size < file.min_size) size = 0;
  carved.size = size;
  return carved;
}

// The record is taken by value, so the caller's copy keeps its state. The result is the size the
// check leaves, or 0 when the file cannot be created.
std::uint64_t finish_check(file_recovery record, const Bytes& written) {
  std::FILE* file = file_with(written);
  if (file == nullptr) return 0;
  record.output_file = file;
  record.file_size = written.size();
  if (record.file_check != nullptr) record.file_check(&record);
  std::fclose(file);
  return record.file_size;
}

Bytes followed_by(const Bytes& file, std::uint32_t block_size, bool random, unsigned blocks) {
  Bytes out = file;
  // Seeded from the two sizes, so the same case gives the same bytes in each run.
  std::mt19937 generator(static_cast<unsigned>(file.size()) * 7919u + block_size);
  // Rounds up to a whole block before adding the extra ones: 700 bytes with 512-byte blocks and
  // one extra give 1536.
  const std::size_t total = (file.size() + block_size - 1) / block_size * block_size + std::size_t{blocks} * block_size;
  while (out.size() < total) out.push_back(random ? static_cast<std::uint8_t>(generator()) : 0);
  return out;
}

// Turns each char into a low byte and a zero high byte, without a byte-order mark; this is right
// for ASCII text.
Bytes utf16(const std::string& text) {
  Bytes out;
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace formattest

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ondisk/byte_order.h"
#include "testing/support/test_paths.h"

namespace formattest {

// Overwrites in place and grows the vector if needed; a gap before offset is filled with zeros.
void put_bytes(Bytes& b, std::size_t offset, const Bytes& bytes) {
  if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
}

// Defines a function that makes room for the value before handing the writer a pointer, as the
// writer itself cannot grow the vector.
#define KIT_PUT(name, width, writer)                                    \
  void name(Bytes& b, std::size_t offset, std::uint##width##_t v) {     \
    if (b.size() < offset + width / 8) b.resize(offset + width / 8, 0); \
    writer(b.data() + offset, v);                                       \
  }
KIT_PUT(put_le16_at, 16, put_le16)
KIT_PUT(put_le32_at, 32, put_le32)
KIT_PUT(put_le64_at, 64, put_le64)
KIT_PUT(put_be16_at, 16, put_be16)
KIT_PUT(put_be32_at, 32, put_be32)
KIT_PUT(put_be64_at, 64, put_be64)
#undef KIT_PUT

Bytes filler(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  // Yields capital letters, and as 7 shares no factor with 26, 26 neighbouring bytes are all
  // different. Seed 0 starts A, H, O.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(0x41 + (i * 7 + seed) % 26);
  return out;
}

// Six runs per case: the size must come out the same for three block sizes and whether zeros or
// random bytes follow the file.
void expect_planted(const PlantedCase& c) {
  for (std::uint32_t block : {512u, 4096u, 65536u}) {
    for (bool random : {true, false}) {
      const Carved carved = carve_first_file(*c.format, followed_by(c.file, block, random), block);
      EXPECT_EQ(carved.extension, c.extension) << c.name << " at " << block << (random ? " random" : " zero");
      EXPECT_EQ(carved.size, c.size) << c.name << " at " << block << (random ? " random" : " zero");
    }
  }
}

void expect_headers(const std::vector<HeaderCase>& cases) {
  for (const HeaderCase& c : cases) {
    Bytes block = c.block;
    // Short samples are padded with zeros to 512 bytes, so they do not fail a format's minimum
    // block length.
    if (block.size() < 512) block.resize(512, 0);
    EXPECT_EQ(test_header(*c.format, block).extension, c.extension) << c.name;
  }
}

// The record keeps a pointer to the caller's tally, which must therefore outlive it.
file_recovery in_progress(const format_descriptor& format, std::uint64_t file_size, format_tally* tally) {
  file_recovery file{};
  reset_file_recovery(&file);
  *tally = {0, 0, &format};
  file.tally = tally;
  file.file_size = file_size;
  return file;
}

std::string rename_as_carved(const format_descriptor& format, const Bytes& file, const std::string& name) {
  static int folders = 0;
  const std::string folder = kvtest::scratch_dir() + "/renamed" + std::to_string(++folders) + "/";
  // Removes what an earlier run may have left, so that an old file cannot affect the new name.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the data is on file before
  // file_rename opens it.
  std::ofstream(folder + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  HeaderAnswer answer = test_header(format, file);
  EXPECT_TRUE(answer.found) << name;
  // Set after the header test, because header tests reset the record they fill.
  std::snprintf(answer.fresh.file_name, sizeof answer.fresh.file_name, "%s%s", folder.c_str(), name.c_str());
  if (answer.fresh.file_rename != nullptr) answer.fresh.file_rename(&answer.fresh);
  // The name is taken from the record, not from the folder, so a rename shows here when
  // file_rename updates file_name.
  return std::filesystem::path(answer.fresh.file_name).filename().string();
}

// A file that cannot be opened gives an empty result rather than an error.
Bytes read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace formattest
