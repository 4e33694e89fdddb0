/*
 * Splits the clusters a job moves beyond an independent bound by cause and by stream size. The
 * constructor turns the starting tags into one record per stream and hooks the volume's move
 * notifications. From then on each notification adds to its stream's count, and the first one also
 * classifies what lies in the span the stream could have kept. print compares the starting places
 * with the final ones, so it belongs after the job. The high half of a content tag is the key that
 * joins clusters, streams and files throughout.
 */
#include "bench/defrag/excess_breakdown.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "defrag/native/filelist/nvx_filelist.h"

namespace {

// The high 32 bits of a stream's content tags.
uint64_t key_of(uint64_t file, uint32_t stream) { return kvsim::Volume::tag(file, stream, 0) >> 32; }

}  // namespace

excess_breakdown::excess_breakdown(kvsim::Volume& volume, const std::vector<uint64_t>& tags) : volume_(volume) {
  // chains must be worked out before the places are moved into the record, since the move empties
  // the source.
  for (auto& [key, places] : places_of(tags)) {
    stream& s = streams_[key];
    s.chains = chains(places);
    s.places = std::move(places);
  }
  // Gives each known stream its owner's id. Streams without clusters have no record and are passed
  // over; records that no file claims keep ~0, which holder_kind treats as immovable. Attribute
  // lists are looked up apart because they have a stream number of their own.
  for (const auto& [id, f] : volume.files()) {
    for (uint32_t index = 0; index < f.streams.size(); index++) {
      auto found = streams_.find(key_of(id, index));
      if (found != streams_.end()) found->second.file = id;
    }
    auto list = streams_.find(key_of(id, kvsim::kAttributeListStream));
    if (list != streams_.end()) list->second.file = id;
  }
  // The callback holds `this`, so the object must stay at one address and unhook itself in its
  // destructor.
  volume.watch_moves([this](uint64_t id, int stream_index, uint64_t count) {
    const uint64_t key = key_of(id, static_cast<uint32_t>(stream_index));
    auto found = streams_.find(key);
    if (found == streams_.end()) return;
    // A count of zero marks a stream that has not moved yet, so this test has to come before the
    // addition.
    if (!found->second.moved) first_move(key, found->second);
    found->second.moved += count;
  });
}

excess_breakdown::~excess_breakdown() { volume_.watch_moves(nullptr); }

// Files no pass moves out of another's way: metafiles, locked files, directories, encrypted
// files, and sparse or compressed files of one chain (those in pieces are moved whole anyway,
// so they may make way).
excess_breakdown::holder excess_breakdown::holder_kind(uint64_t key) const {
  // A key without a record, or one whose file is gone, counts as immovable; first_move relies on
  // that when it looks up the sizes of one-chain holders with at().
  auto other = streams_.find(key);
  if (other == streams_.end() || !volume_.has_file(other->second.file)) return holder::immovable;
  const uint64_t id = other->second.file;
  const kvsim::File& f = volume_.file(id);
  const bool in_pieces = other->second.chains > 1;
  if ((volume_.is_ntfs() && id < 16) || f.open_status || f.directory || (f.attributes & NVX_FILE_ATTRIBUTE_ENCRYPTED) ||
      ((f.attributes & (NVX_FILE_ATTRIBUTE_SPARSE | NVX_FILE_ATTRIBUTE_COMPRESSED)) && !in_pieces))
    return holder::immovable;
  // A fragmented file counts as pieces only until its own first move; afterwards it is taken for a
  // single chain.
  if (in_pieces && !other->second.moved) return holder::in_pieces;
  return holder::one_chain;
}

// What lay in the span the stream's largest diagonal gives it, as its moves began; the worst
// holder names it.
void excess_breakdown::first_move(uint64_t key, stream& s) {
  if (s.chains < 2) return;
  const auto [base, kept] = largest_diagonal(s.places);
  // The span starts at `base` and is as long as the stream: with base 100 and 10 clusters it
  // covers LCN 100 to 109. It may begin before cluster 0 or run past the end, and then there is
  // nothing to inspect.
  const uint64_t n = s.places.size(), total = volume_.config().total_clusters;
  if (base < 0 || static_cast<uint64_t>(base) + n > total) {
    s.span = "span off the volume";
    return;
  }
  bool immovable = false, fragmented = false, pending = false;
  uint64_t one_chain = 0;
  std::unordered_map<uint64_t, holder> counted;  // each holder's kind, worked out once
  for (uint64_t lcn = static_cast<uint64_t>(base); lcn < static_cast<uint64_t>(base) + n; lcn++) {
    const uint64_t tag = volume_.tag_at(lcn);
    if (!tag) {
      pending |= volume_.cluster_pending(lcn);
      continue;
    }
    if ((tag >> 32) == key) continue;
    // The inserted kind is only a placeholder, overwritten below. An entry that already exists
    // means this holder has been counted.
    auto [known, fresh] = counted.try_emplace(tag >> 32, holder::immovable);
    if (!fresh) continue;
    const holder kind = known->second = holder_kind(tag >> 32);
    immovable |= kind == holder::immovable;
    fragmented |= kind == holder::in_pieces;
    // Adds the holder's whole size, not just its overlap: a 10-cluster file with one cluster in
    // the span costs 10, as all of it would have to move.
    if (kind == holder::one_chain) one_chain += streams_.at(tag >> 32).places.size();
  }
  // The causes are tested from the strongest obstacle down, so one immovable cluster outweighs any
  // number of movable files.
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

void excess_breakdown::print(const std::vector<uint64_t>& tags_after) const {
  struct tally {
    uint64_t files = 0, moved = 0, bound = 0;
  };
  std::map<std::string, tally> by_cause, by_size;
  tally all;
  uint64_t short_anchor = 0, twice = 0;
  const std::unordered_map<uint64_t, cluster_places> now = places_of(tags_after);
  const cluster_places none;
  for (const auto& [key, s] : streams_) {
    if (!s.moved) continue;
    const uint64_t n = s.places.size();
    auto found = now.find(key);
    const cluster_places& after = found != now.end() ? found->second : none;
    uint64_t kept = 0;  // clusters at the same VCN and LCN before and after
    // Merges two lists ordered by VCN. From LCNs 100, 101, 300 to 100, 101, 102 for VCNs 0 to 2,
    // kept is 2.
    for (size_t i = 0, j = 0; i < n && j < after.size();) {
      if (s.places[i].first < after[j].first)
        i++;
      else if (after[j].first < s.places[i].first)
        j++;
      else
        kept += s.places[i++].second == after[j++].second;
    }
    const bool was_whole = s.chains < 2, whole = chains(after) == 1;
    // Only a fragmented stream that ended whole gets a bound: 10 clusters with a largest diagonal
    // of 6 need at least 4 moves. For the others it is 0, so all their moves count as excess.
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
    // Each moved stream enters one cause, one size and the total, so either table adds up to the
    // total.
    for (tally* t : {&by_cause[cause], &by_size[size + " clusters"], &all}) t->files++, t->moved += s.moved, t->bound += bound;
    if (kept && whole && !was_whole) {
      // Of the excess of files made whole where they lay: a kept group smaller than the largest
      // diagonal, and clusters moved more than once.
      short_anchor += n - kept - bound;
      // With n 10, largest diagonal 6, kept 4 and 8 moved, the bound is 4 and the excess 4: 2 from
      // the smaller anchor, 2 from repeated moves.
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
