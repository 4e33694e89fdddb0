#include "engine/formats/copied_file_check.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/formats/format_choice_table.h"
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_log.h"

namespace {

constexpr u32 HEADER_BYTES = 65536;
constexpr u32 BLOCK_BYTES = 512;
// The copy is read this much at a time; a whole number of blocks.
constexpr u32 CHUNK_BYTES = 1 << 20;
static_assert(CHUNK_BYTES % BLOCK_BYTES == 0);

// The default formats' rules, collected once outside the carving index so that a check can run
// while a carving run builds and frees its own.
struct format_rules {
  std::vector<format_tally> tallies;
  signature_rule* rules = nullptr;
};

const format_rules& rules() {
  static format_rules collected;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<format_choice_row> table;
    for (const format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
      if (row->descriptor->default_enabled) table.push_back({row->descriptor, 1});
    collected.tallies.resize(table.size());
    table.push_back({nullptr, 0});
    collected.rules = collect_signatures(table.data(), collected.tallies.data());
  });
  return collected;
}

// Reads count bytes at offset into buffer, zeros past the file's end.
void read_zero_filled(std::FILE* file, u64 offset, u8* buffer, std::size_t count) {
  const std::size_t got = read_file_at(file, offset, buffer, count);
  std::memset(buffer + got, 0, count - got);
}

}  // namespace

copied_file_verdict check_copied_file(std::FILE* file, u64 size) {
  if (file == nullptr || size == 0) return COPY_FORMAT_UNKNOWN;
  std::vector<u8> header(HEADER_BYTES);
  read_zero_filled(file, 0, header.data(), HEADER_BYTES);
  file_recovery none{}, found{};
  reset_file_recovery(&none);
  reset_file_recovery(&found);
  none.block_size = found.block_size = BLOCK_BYTES;
  format_tally* tally = nullptr;
  for (const signature_rule* rule = rules().rules; rule != nullptr && tally == nullptr; rule = rule->next) {
    if (!signature_matches(rule, header.data(), HEADER_BYTES)) continue;
    reset_file_recovery(&found);
    found.block_size = BLOCK_BYTES;
    if (rule->header_test(header.data(), HEADER_BYTES, 0, &none, &found) != 0) tally = rule->tally;
  }
  if (tally == nullptr) return COPY_FORMAT_UNKNOWN;
  found.tally = tally;
  found.output_file = file;
  // The blocks of the copy, each after the one before, as the carving pass hands them over: each
  // check sees a block and the one before it. The window holds the last block of the chunk before
  // (zeros at first), then the chunk.
  std::vector<u8> window(BLOCK_BYTES + CHUNK_BYTES, 0);
  bool ended = false;
  for (u64 chunk = 0; chunk < size && !ended; chunk += CHUNK_BYTES) {
    const u64 left = size - chunk;
    const u32 blocks = left >= CHUNK_BYTES ? CHUNK_BYTES / BLOCK_BYTES
                                           : static_cast<u32>((left + BLOCK_BYTES - 1) / BLOCK_BYTES);
    read_zero_filled(file, chunk, window.data() + BLOCK_BYTES, std::size_t{blocks} * BLOCK_BYTES);
    for (u32 k = 0; k < blocks && !ended; ++k) {
      const u8* pair = window.data() + std::size_t{k} * BLOCK_BYTES;
      const int answer =
          found.data_check != nullptr ? found.data_check(pair, 2 * BLOCK_BYTES, &found) : DATA_CHECK_GROW;
      found.file_size += BLOCK_BYTES;
      ended = answer == DATA_CHECK_END && chunk + u64{k + 1} * BLOCK_BYTES < size;
    }
    std::memcpy(window.data(), window.data() + std::size_t{blocks} * BLOCK_BYTES, BLOCK_BYTES);
  }
  if (!ended) found.file_size = size;
  if (found.file_check != nullptr) found.file_check(&found);
  const bool agrees = found.file_size == size && (found.min_size == 0 || size >= found.min_size);
  if (!agrees)
    engine_log_warning("The copy reads as %s of %llu bytes, not %llu.\n", tally->descriptor->extension,
                       static_cast<unsigned long long>(found.file_size), static_cast<unsigned long long>(size));
  return agrees ? COPY_MATCHES_FORMAT : COPY_CONTRADICTS_FORMAT;
}
