/*
 * Stores spans by base, with a second map from file to base so that removal finds its entry among
 * spans sharing a base. The search walks the spans upward, pushing its candidate past each one in
 * the way.
 */
#include "defrag/engine/reserved_spans.h"

#include <algorithm>

void reserved_spans::add(const nvx_filelist_entry* file, uint64_t base, uint64_t end) {
  // Removing first also means that an empty range just clears the file's old span.
  remove(file);
  if (end <= base) return;
  spans_.emplace(base, span{end, file});
  base_of_[file] = base;
  // Not lowered on removal; a value too large only starts the search earlier.
  longest_ = std::max(longest_, end - base);
}

void reserved_spans::remove(const nvx_filelist_entry* file) {
  auto found = base_of_.find(file);
  if (found == base_of_.end()) return;
  auto [first, last] = spans_.equal_range(found->second);
  for (auto s = first; s != last; ++s) {
    if (s->second.file == file) {
      spans_.erase(s);
      break;
    }
  }
  base_of_.erase(found);
}

std::optional<uint64_t> reserved_spans::first_clear(uint64_t from, uint64_t to, uint64_t length) const {
  uint64_t at = from;
  // A span that reaches `from` begins at most the longest span's length before it.
  auto s = spans_.lower_bound(from > longest_ ? from - longest_ : 0);
  for (; s != spans_.end() && s->first < to; ++s) {
    if (s->second.end <= at) continue;
    if (s->first >= at && s->first - at >= length) break;
    at = std::max(at, s->second.end);
  }
  if (at < to && to - at >= length) return at;
  return std::nullopt;
}
