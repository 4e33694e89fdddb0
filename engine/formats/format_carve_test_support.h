#pragma once
// Runs one format module the way the carving pass does, for the format tests: its registered
// rules on a block, its data check block by block and its finish check on the written bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/file_recovery.h"
#include "engine/formats/format_bytes_test_support.h"

namespace formattest {

struct HeaderAnswer {
  bool found = false;
  std::string extension;
  file_recovery fresh{};
};

// Looks the block up in an index holding only this format's rules.
HeaderAnswer test_header(const format_descriptor& format, const Bytes& block, const file_recovery* current = nullptr);

struct Carved {
  std::string extension;   // empty when no header was found at the start
  std::uint64_t size = 0;  // the decided size; 0 when the file was rejected
};

// Carves the file that starts the image with clusters of block_size bytes: it grows block by block
// until its data check ends it, a block starts another file of the format, the size limit or the
// image's end; then its finish check decides the size over the written bytes.
Carved carve_first_file(const format_descriptor& format, const Bytes& image, std::uint32_t block_size);

// Runs a finish check over bytes as the written file (file_size = their length) and answers the
// size it decides.
std::uint64_t finish_check(file_recovery record, const Bytes& written);

// The bytes followed by `blocks` blocks of random (seeded) or zero filler.
Bytes followed_by(const Bytes& file, std::uint32_t block_size, bool random, unsigned blocks = 3);

// "abc" as UTF-16LE without a NUL.
Bytes utf16(const std::string& text);

}  // namespace formattest

namespace formattest {

// Bytes of a text, without its NUL.
inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Copies bytes into b at offset, growing b when needed.
void put_bytes(Bytes& b, std::size_t offset, const Bytes& bytes);
void put_le16_at(Bytes& b, std::size_t offset, std::uint16_t v);
void put_le32_at(Bytes& b, std::size_t offset, std::uint32_t v);
void put_le64_at(Bytes& b, std::size_t offset, std::uint64_t v);
void put_be16_at(Bytes& b, std::size_t offset, std::uint16_t v);
void put_be32_at(Bytes& b, std::size_t offset, std::uint32_t v);
void put_be64_at(Bytes& b, std::size_t offset, std::uint64_t v);
// size bytes of a fixed pattern that holds no zero byte.
Bytes filler(std::size_t size, std::uint8_t seed = 0x5A);

// A file planted in filler must come out with this extension and size at every cluster size.
struct PlantedCase {
  const char* name;
  const format_descriptor* format;
  Bytes file;
  std::string extension;
  std::uint64_t size;
};
// Failures name the case, the cluster and the filler.
void expect_planted(const PlantedCase& c);

// A block and what the format's header test must answer for it (empty extension: refused).
struct HeaderCase {
  const char* name;
  const format_descriptor* format;
  Bytes block;
  const char* extension;
};
// Each block, padded with zeros to 512 bytes, gets the expected answer.
void expect_headers(const std::vector<HeaderCase>& cases);
// A file of the format in progress with file_size bytes written (tally: storage for its tally).
file_recovery in_progress(const format_descriptor& format, std::uint64_t file_size, format_tally* tally);

// Writes the file as `name` into a fresh folder of the test's scratch folder, runs the rename hook
// its header test installs and answers the file's name afterwards.
std::string rename_as_carved(const format_descriptor& format, const Bytes& file, const std::string& name);
// The bytes of a file (empty when it cannot be read).
Bytes read_file_bytes(const std::string& path);

}  // namespace formattest
