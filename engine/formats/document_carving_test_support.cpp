/*
 * Replays the carving loop in memory: it finds the header in block 1, then writes block after
 * block until another header, a data check, the size limit or the image's end stops it. The finish
 * check then settles the size, which can differ from the bytes written.
 */
#include "engine/formats/document_carving_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"

namespace formattest {

namespace {
constexpr std::uint32_t HEADER_BUFFER_MIN = 65536;

// The static's initialiser runs once per process, so repeated carves share one index.
void build_index_once() {
  static const bool built = [] {
    // A row with a null descriptor ends the table.
    for (format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
      row->enabled = row->descriptor->default_enabled;
    build_signature_index(format_choice_table);
    return true;
  }();
  (void)built;
}
}  // namespace

CarvedFile carve_first_file(const std::vector<std::uint8_t>& image, std::uint32_t block_size, const std::string& output) {
  build_index_once();
  const std::uint32_t read_size = std::max(block_size, HEADER_BUFFER_MIN);
  const std::size_t blocks = image.size() / block_size;
  std::vector<std::uint8_t> disk(image);
  // A header search at the last whole block still reads read_size bytes, so zeros must follow it.
  disk.resize(blocks * block_size + read_size, 0);  // the pass reads ahead of the last block

  CarvedFile result;
  file_recovery none{};
  reset_file_recovery(&none);
  file_recovery file{};
  reset_file_recovery(&file);
  file.block_size = block_size;
  if (find_header(disk.data() + block_size, read_size, 0, &none, &file) != HEADER_FOUND) return result;
  result.found = true;
  file.output_file = std::fopen(output.c_str(), "wb+");
  std::snprintf(file.file_name, sizeof file.file_name, "%s", output.c_str());
  for (std::size_t k = 1; k < blocks; ++k) {
    const std::uint8_t* block = disk.data() + k * block_size;
    file_recovery scratch{};
    reset_file_recovery(&scratch);
    scratch.block_size = block_size;
    // Block 1 is the file's own header and is skipped. A find goes to scratch, leaving the file in
    // progress untouched.
    if (k > 1 && find_header(block, read_size, 0, &file, &scratch) == HEADER_FOUND) break;
    std::fwrite(block, 1, block_size, file.output_file);
    // The window is the previous block and this one; file_size does not yet count this one.
    const int answer = file.data_check != nullptr ? file.data_check(block - block_size, 2 * block_size, &file)
                                                  : DATA_CHECK_GROW;
    file.file_size += block_size;
    result.written += block_size;
    const u64 limit = file.tally->descriptor->size_limit;
    if (answer == DATA_CHECK_END || (limit != 0 && file.file_size >= limit)) break;
  }
  std::fflush(file.output_file);
  if (file.file_check != nullptr) file.file_check(&file);
  // Runs after the finish check, which may have shortened the file.
  if (file.file_size > 0 && file.file_size < file.min_size) file.file_size = 0;
  std::fclose(file.output_file);
  result.extension = file.extension != nullptr ? file.extension : "";
  result.size = file.file_size;
  return result;
}

}  // namespace formattest
