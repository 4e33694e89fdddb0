#include "bench/defrag/move_bound.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

move_bound lower_bound_of_moves(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after) {
  std::unordered_map<uint64_t, uint64_t> place_after;
  for (uint64_t lcn = 0; lcn < after.size(); lcn++)
    if (after[lcn]) place_after[after[lcn]] = lcn;
  // next[p]: where the cluster at place p goes; ~0 when it stays, is free or vanished.
  constexpr uint64_t kNone = ~0ULL;
  std::vector<uint64_t> next(before.size(), kNone);
  move_bound bound{0, 0};
  for (uint64_t lcn = 0; lcn < before.size(); lcn++) {
    if (!before[lcn]) continue;
    auto it = place_after.find(before[lcn]);
    if (it == place_after.end() || it->second == lcn) continue;
    next[lcn] = it->second;
    bound.moved++;
  }
  // A walk that comes back to its start is a cycle; one that reaches a place nothing leaves
  // (free before, or left in place) ends a chain into free space.
  std::vector<uint8_t> state(before.size(), 0);  // 0 new, 1 on the current walk, 2 done
  for (uint64_t start = 0; start < before.size(); start++) {
    if (next[start] == kNone || state[start]) continue;
    uint64_t p = start;
    while (p < before.size() && next[p] != kNone && state[p] == 0) {
      state[p] = 1;
      p = next[p];
    }
    if (p < before.size() && state[p] == 1) bound.cycles++;
    for (uint64_t q = start; q < before.size() && state[q] == 1; q = next[q]) state[q] = 2;
  }
  return bound;
}

std::unordered_map<uint64_t, cluster_places> places_of(const std::vector<uint64_t>& tags) {
  std::unordered_map<uint64_t, cluster_places> out;
  for (uint64_t lcn = 0; lcn < tags.size(); lcn++)
    if (tags[lcn]) out[tags[lcn] >> 32].push_back({tags[lcn] & 0xFFFFFFFF, lcn});
  for (auto& [stream, places] : out) std::sort(places.begin(), places.end());
  return out;
}

uint64_t chains(const cluster_places& places) {
  uint64_t count = places.empty() ? 0 : 1;
  for (size_t i = 1; i < places.size(); i++) count += places[i].second != places[i - 1].second + 1;
  return count;
}

std::pair<int64_t, uint64_t> largest_diagonal(const cluster_places& places) {
  std::unordered_map<int64_t, uint64_t> diagonals;  // LCN minus position -> clusters on it
  std::pair<int64_t, uint64_t> best{0, 0};
  for (size_t position = 0; position < places.size(); position++) {
    const int64_t d = static_cast<int64_t>(places[position].second) - static_cast<int64_t>(position);
    if (++diagonals[d] > best.second) best = {d, diagonals[d]};
  }
  return best;
}

uint64_t whole_stream_bound(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after) {
  const std::unordered_map<uint64_t, cluster_places> was = places_of(before), is = places_of(after);
  uint64_t bound = 0;
  for (const auto& [stream, places] : was) {
    auto now = is.find(stream);
    if (chains(places) < 2 || now == is.end() || chains(now->second) != 1) continue;
    bound += places.size() - largest_diagonal(places).second;
  }
  return bound;
}
