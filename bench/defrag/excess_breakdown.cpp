#include "bench/defrag/excess_breakdown.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>

namespace {

constexpr uint32_t kNotPlain = 0x200 | 0x800 | 0x4000;  // sparse, compressed, encrypted

uint64_t chains(const std::vector<std::pair<uint64_t, uint64_t>>& places) {
  uint64_t count = places.empty() ? 0 : 1;
  for (size_t i = 1; i < places.size(); i++) count += places[i].second != places[i - 1].second + 1;
  return count;
}

// The LCN of position 0 of the diagonal holding most clusters, and how many it holds.
std::pair<int64_t, uint64_t> largest_diagonal(const std::vector<std::pair<uint64_t, uint64_t>>& places) {
  std::unordered_map<int64_t, uint64_t> diagonals;
  std::pair<int64_t, uint64_t> best{0, 0};
  for (size_t position = 0; position < places.size(); position++) {
    const int64_t d = static_cast<int64_t>(places[position].second) - static_cast<int64_t>(position);
    if (++diagonals[d] > best.second) best = {d, diagonals[d]};
  }
  return best;
}

uint64_t file_of(uint64_t key) { return (key >> 8) - 1; }

}  // namespace

excess_breakdown::excess_breakdown(kvsim::Volume& volume) : volume_(volume) {
  for (uint64_t lcn = 0; lcn < volume.config().total_clusters; lcn++)
    if (const uint64_t tag = volume.tag_at(lcn)) streams_[tag >> 32].places.push_back({tag & 0xFFFFFFFF, lcn});
  for (auto& [key, s] : streams_) std::sort(s.places.begin(), s.places.end());
  volume.watch_moves([this](uint64_t id, int stream_index, uint64_t, uint64_t, uint64_t count) {
    const uint64_t key = ((id + 1) << 8) | (static_cast<uint64_t>(stream_index) & 0xFF);
    auto found = streams_.find(key);
    if (found == streams_.end()) return;
    if (!found->second.moved) first_move(key, found->second);
    found->second.moved += count;
  });
}

excess_breakdown::~excess_breakdown() { volume_.watch_moves(nullptr); }

// Files no pass moves out of another's way: metafiles, locked files, directories, and data that
// moves only in whole units or not for every handle.
excess_breakdown::holder excess_breakdown::holder_kind(uint64_t tag) const {
  const uint64_t id = file_of(tag >> 32);
  if (!volume_.has_file(id)) return holder::immovable;
  const kvsim::File& f = volume_.file(id);
  if ((volume_.is_ntfs() && id < 16) || f.open_status || f.directory || (f.attributes & kNotPlain))
    return holder::immovable;
  auto other = streams_.find(tag >> 32);
  if (other != streams_.end() && chains(other->second.places) > 1 && !other->second.moved) return holder::in_pieces;
  return holder::one_chain;
}

// What lay in the span the stream's largest diagonal gives it, as its moves began; the worst
// holder names it.
void excess_breakdown::first_move(uint64_t key, stream& s) {
  if (chains(s.places) < 2) return;
  const auto [base, kept] = largest_diagonal(s.places);
  const uint64_t n = s.places.size(), total = volume_.config().total_clusters;
  if (base < 0 || static_cast<uint64_t>(base) + n > total) {
    s.span = "span off the volume";
    return;
  }
  bool immovable = false, fragmented = false, pending = false;
  uint64_t one_chain = 0;
  std::set<uint64_t> counted;
  for (uint64_t lcn = static_cast<uint64_t>(base); lcn < static_cast<uint64_t>(base) + n; lcn++) {
    const uint64_t tag = volume_.tag_at(lcn);
    if (!tag) {
      pending |= volume_.cluster_pending(lcn);
      continue;
    }
    if ((tag >> 32) == key) continue;
    const holder kind = holder_kind(tag);
    immovable |= kind == holder::immovable;
    fragmented |= kind == holder::in_pieces;
    if (kind == holder::one_chain && counted.insert(tag >> 32).second) {
      auto other = streams_.find(tag >> 32);
      if (other != streams_.end()) one_chain += other->second.places.size();
    }
  }
  if (immovable)
    s.span = "span held by files never moved out of the way";
  else if (fragmented)
    s.span = "span held by pieces of fragmented files";
  else if (pending)
    s.span = "span has clusters NTFS has not released";
  else if (one_chain >= kept)
    s.span = "span held by one-chain files costing >= kept";
  else if (one_chain)
    s.span = "span held by one-chain files costing < kept";
  else
    s.span = "span free or own";
}

void excess_breakdown::print() const {
  struct tally {
    uint64_t files = 0, moved = 0, bound = 0;
  };
  std::map<std::string, tally> by_cause, by_size;
  tally all;
  uint64_t short_anchor = 0, twice = 0;
  std::unordered_map<uint64_t, uint64_t> now;  // LCN of each tag after the job
  for (uint64_t lcn = 0; lcn < volume_.config().total_clusters; lcn++)
    if (const uint64_t tag = volume_.tag_at(lcn)) now[tag] = lcn;
  for (const auto& [key, s] : streams_) {
    if (!s.moved) continue;
    const uint64_t n = s.places.size();
    std::vector<std::pair<uint64_t, uint64_t>> after;
    uint64_t kept = 0;
    for (const auto& [vcn, lcn] : s.places) {
      auto found = now.find((key << 32) | vcn);
      if (found == now.end()) continue;
      after.push_back({vcn, found->second});
      kept += found->second == lcn;
    }
    const bool was_whole = chains(s.places) < 2, whole = chains(after) == 1;
    const uint64_t bound = !was_whole && whole ? n - largest_diagonal(s.places).second : 0;
    std::string cause;
    if (was_whole)
      cause = "one-chain file moved (out of another's way)";
    else if (!whole)
      cause = "left in pieces";
    else if (kept)
      cause = "made whole where it lay";
    else
      cause = std::string("moved whole: ") + (s.span ? s.span : "?");
    const std::string size = n <= 2 ? "1-2" : n <= 4 ? "3-4" : n <= 8 ? "5-8" : n <= 64 ? "9-64" : "65+";
    for (tally* t : {&by_cause[cause], &by_size[size + " clusters"], &all}) t->files++, t->moved += s.moved, t->bound += bound;
    if (kept && whole && !was_whole) {
      // Of the excess of files made whole where they lay: a kept group smaller than the largest
      // diagonal, and clusters moved more than once.
      short_anchor += n - kept - bound;
      twice += s.moved - (n - kept);
    }
  }
  const uint64_t excess = all.moved - all.bound;
  std::printf("  excess over the independent bound: moved %llu, bound %llu, excess %llu\n",
              static_cast<unsigned long long>(all.moved), static_cast<unsigned long long>(all.bound),
              static_cast<unsigned long long>(excess));
  for (const auto* table : {&by_cause, &by_size})
    for (const auto& [name, t] : *table)
      std::printf("    %-60s %6llu files, moved %7llu, bound %7llu, excess %7llu (%4.1f %%)\n", name.c_str(),
                  static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.moved),
                  static_cast<unsigned long long>(t.bound), static_cast<unsigned long long>(t.moved - t.bound),
                  excess ? 100.0 * static_cast<double>(t.moved - t.bound) / static_cast<double>(excess) : 0.0);
  std::printf("    made whole where it lay: %llu clusters kept fewer than the largest diagonal, %llu moved more than once\n",
              static_cast<unsigned long long>(short_anchor), static_cast<unsigned long long>(twice));
}
