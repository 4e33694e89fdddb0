#pragma once
// Small helpers of the document format tests: a header block as the pass hands it to a header
// test, a written output file, and a file in progress of a given format.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formats/file_recovery.h"
#include "testing/support/test_paths.h"

namespace doctest {

using Bytes = std::vector<u8>;

// The bytes, then zeros up to the 65536 bytes a header test may read.
inline Bytes header_block(const Bytes& start) {
  Bytes block(start);
  if (block.size() < 65536) block.resize(65536, 0);
  return block;
}
inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

using header_test = int (*)(const u8*, u32, int, const file_recovery*, file_recovery*);

// Runs the header test with no file in progress (or with current); fresh receives the result.
inline int run_header(header_test test, const Bytes& start, file_recovery* fresh, const file_recovery* current = nullptr) {
  const Bytes block = header_block(start);
  file_recovery none{};
  reset_file_recovery(&none);
  reset_file_recovery(fresh);
  return test(block.data(), static_cast<u32>(block.size()), 0, current != nullptr ? current : &none, fresh);
}

// A file of the given format in progress.
struct InProgress {
  format_descriptor descriptor{};
  format_tally tally{};
  file_recovery file{};
  InProgress(const char* format, const char* extension = nullptr, const char* name = "f0000001") {
    descriptor.extension = format;
    tally.descriptor = &descriptor;
    reset_file_recovery(&file);
    file.tally = &tally;
    file.extension = extension;
    std::snprintf(file.file_name, sizeof file.file_name, "%s", name);
  }
};

// An output file holding the bytes, open for the finish checks; file_size is its length.
struct Written {
  file_recovery file{};
  explicit Written(const Bytes& bytes, const std::string& name = "written.bin") {
    reset_file_recovery(&file);
    const std::string path = kvtest::scratch_dir() + "/" + name;
    std::snprintf(file.file_name, sizeof file.file_name, "%s", path.c_str());
    file.output_file = std::fopen(path.c_str(), "wb+");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.output_file);
    std::fflush(file.output_file);
    file.file_size = bytes.size();
  }
  ~Written() {
    if (file.output_file != nullptr) std::fclose(file.output_file);
    std::remove(file.file_name);
  }
};

}  // namespace doctest
