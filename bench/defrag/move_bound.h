#pragma once
// The fewest cluster moves that could turn one layout of a volume into another: every file
// cluster whose place changed moves once (m), and each cycle of places that are all taken
// before and after needs one extra move through free space (c).
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

struct move_bound {
  uint64_t moved;   // m
  uint64_t cycles;  // c
};

// `before` and `after` hold one content tag a cluster (0 for free); each tag names one file
// cluster and appears at most once in each.
move_bound lower_bound_of_moves(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after);

// The independent bound: a stream that ends as one chain keeps at most its largest group of
// clusters on one diagonal (LCN minus the cluster's position in the stream), so at least the
// rest of it moved. The sum over the streams that were in pieces in `before` and are one chain
// in `after`. Tags name their stream in the high 32 bits and the cluster's VCN in the low 32.
uint64_t whole_stream_bound(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after);

// (VCN, LCN) of every cluster of a stream, in VCN order.
using cluster_places = std::vector<std::pair<uint64_t, uint64_t>>;
// The places of every stream with clusters in `tags`, by the high 32 bits of its tags.
std::unordered_map<uint64_t, cluster_places> places_of(const std::vector<uint64_t>& tags);
// The runs of consecutive LCNs the stream lies in.
uint64_t chains(const cluster_places& places);
// The diagonal holding most clusters: its LCN at position 0 and how many clusters lie on it.
std::pair<int64_t, uint64_t> largest_diagonal(const cluster_places& places);
