// One fuzz driver for every format module: the module's header tests on a buffer of exactly the
// size the carving pass guarantees, its data checks over the input's blocks, then its finish check
// and rename hook on the written file. The module is chosen at build time (FUZZ_FORMAT).
//
// Input: byte 0 picks the block size and the kind of file in progress, byte 1 the file in
// progress's size, extension and name and the safe mode; the rest is the disk from the header on.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/formats/signature_index.h"
#include "engine/formats/fuzz/fuzz_support.h"

extern const format_descriptor FUZZ_FORMAT;

namespace {

constexpr u32 HEADER_BUFFER_MIN = 65536;
constexpr u32 block_sizes[] = {512, 4096, 65536, 1024};

format_descriptor in_progress[] = {{"doc", "", 0, 0, 1, 1, nullptr}, {"zip", "", 0, 0, 1, 1, nullptr},
                                   {"tx?", "", 0, 0, 1, 1, nullptr}, {"txt", "", 0, 0, 1, 1, nullptr},
                                   {"jpg", "", 0, 0, 1, 1, nullptr}, {"pdf", "", 0, 0, 1, 1, nullptr},
                                   {"tif", "", 0, 0, 1, 1, nullptr}};
const char* const extensions[] = {"doc", "mbox", "psmodel", "html"};
const char* const names[] = {"f0000010.doc", "f0000010.html", "f0000010.sh3d", "f0000010.txt"};

bool index_built = [] {
  static format_choice_row rows[] = {{&FUZZ_FORMAT, 1}, {nullptr, 0}};
  build_signature_index(rows);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || !index_built) return 0;
  const u32 block_size = block_sizes[data[0] % 4];
  const unsigned kind = (data[0] >> 2) % 8;
  format_tally current_tally{0, 0, kind < 7 ? &in_progress[kind] : nullptr};
  file_recovery current{};
  reset_file_recovery(&current);
  if (current_tally.descriptor != nullptr) current.tally = &current_tally;
  current.extension = extensions[(data[1] >> 1) % 4];
  std::snprintf(current.file_name, sizeof current.file_name, "%s", names[(data[1] >> 3) % 4]);
  current.file_size = u64{data[1]} * 512;
  current.min_size = 4096;
  const int safe_mode = data[1] & 1;
  data += 2;
  size -= 2;

  const u32 header_size = std::max(block_size, HEADER_BUFFER_MIN);
  std::vector<u8> header(header_size, 0);  // exactly the bytes a header test may read
  std::memcpy(header.data(), data, std::min<std::size_t>(size, header_size));
  file_recovery file{};
  reset_file_recovery(&file);
  file.block_size = block_size;
  if (find_header(header.data(), header_size, safe_mode, &current, &file) != HEADER_FOUND) return 0;

  std::FILE* out = fuzzsupport::output_file_with(nullptr, 0, &file);
  std::vector<u8> buffer(2 * std::size_t{block_size}, 0);
  for (std::size_t at = 0; at < size; at += block_size) {
    std::memmove(buffer.data(), buffer.data() + block_size, block_size);
    std::memset(buffer.data() + block_size, 0, block_size);
    std::memcpy(buffer.data() + block_size, data + at, std::min<std::size_t>(block_size, size - at));
    std::fwrite(buffer.data() + block_size, 1, block_size, out);
    const int answer = file.data_check != nullptr ? file.data_check(buffer.data(), 2 * block_size, &file) : DATA_CHECK_GROW;
    file.file_size += block_size;
    if (answer == DATA_CHECK_END) break;
  }
  std::fflush(out);
  if (file.file_check != nullptr) file.file_check(&file);
  std::fclose(out);
  file.output_file = nullptr;
  if (file.file_size != 0 && file.file_rename != nullptr) file.file_rename(&file);
  std::remove(file.file_name);
  return 0;
}
