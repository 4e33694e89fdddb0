#include "engine/formats/copied_file_check.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_log.h"

namespace {

constexpr u32 HEADER_BYTES = 65536;
constexpr u32 BLOCK_BYTES = 512;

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
    std::size_t count = 0;
    for (const format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
      if (row->descriptor->default_enabled) ++count;
    collected.tallies.resize(count);
    std::vector<format_choice_row> table;
    for (const format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
      if (row->descriptor->default_enabled) table.push_back({row->descriptor, 1});
    table.push_back({nullptr, 0});
    collected.rules = collect_signatures(table.data(), collected.tallies.data());
  });
  return collected;
}

// Reads count bytes at offset into buffer, zeros past the file's end.
void read_block(std::FILE* file, u64 offset, u8* buffer, u32 count) {
  std::memset(buffer, 0, count);
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0) std::fread(buffer, 1, count, file);
}

}  // namespace

copied_file_verdict check_copied_file(std::FILE* file, u64 size) {
  // The carving hooks seek with long offsets.
  if (file == nullptr || size == 0 || size > 0x7FFFFFFF) return COPY_FORMAT_UNKNOWN;
  std::vector<u8> header(HEADER_BYTES);
  read_block(file, 0, header.data(), HEADER_BYTES);
  file_recovery none{}, found{};
  reset_file_recovery(&none);
  reset_file_recovery(&found);
  none.block_size = found.block_size = BLOCK_BYTES;
  format_tally* tally = nullptr;
  for (const signature_rule* rule = rules().rules; rule != nullptr && tally == nullptr; rule = rule->next) {
    if (u64{rule->offset} + rule->length > HEADER_BYTES) continue;
    if (rule->length != 0 && std::memcmp(header.data() + rule->offset, rule->value, rule->length) != 0) continue;
    reset_file_recovery(&found);
    found.block_size = BLOCK_BYTES;
    if (rule->header_test(header.data(), HEADER_BYTES, 0, &none, &found) != 0) tally = rule->tally;
  }
  if (tally == nullptr) return COPY_FORMAT_UNKNOWN;
  found.tally = tally;
  found.output_file = file;
  // The blocks of the copy, each after the one before, as the carving pass hands them over.
  std::vector<u8> pair(2 * BLOCK_BYTES, 0);
  bool ended = false;
  for (u64 offset = 0; offset < size && !ended; offset += BLOCK_BYTES) {
    std::memmove(pair.data(), pair.data() + BLOCK_BYTES, BLOCK_BYTES);
    read_block(file, offset, pair.data() + BLOCK_BYTES, BLOCK_BYTES);
    const int answer = found.data_check != nullptr ? found.data_check(pair.data(), 2 * BLOCK_BYTES, &found)
                                                   : DATA_CHECK_GROW;
    found.file_size += BLOCK_BYTES;
    ended = answer == DATA_CHECK_END && offset + BLOCK_BYTES < size;
  }
  if (!ended) found.file_size = size;
  if (found.file_check != nullptr) found.file_check(&found);
  const bool agrees = found.file_size == size && (found.min_size == 0 || size >= found.min_size);
  if (!agrees)
    engine_log_warning("The copy reads as %s of %llu bytes, not %llu.\n", tally->descriptor->extension,
                       static_cast<unsigned long long>(found.file_size), static_cast<unsigned long long>(size));
  return agrees ? COPY_MATCHES_FORMAT : COPY_CONTRADICTS_FORMAT;
}
