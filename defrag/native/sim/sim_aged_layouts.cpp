/*
 * Adds deliberately awkward files to a volume that already exists: scattered pieces, swapped
 * pieces, one-cluster holes, and directories or an MFT in fragments. Places come from the volume's
 * own free-space search, and clusters are claimed with append_run. Data sizes are set from the
 * finished map, so that step follows the last append. The volume is then finalized, or just the
 * MFT's file replanned when nothing else has changed.
 */
#include "defrag/native/sim/sim_aged_layouts.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kvsim {

namespace {

// Appends `length` clusters to a stream from the first free run at or after a random place.
bool append_somewhere(Volume& v, std::mt19937& random, uint64_t id, size_t stream, uint64_t length) {
  // The search starts at a random cluster, so successive pieces tend to land far apart. When no
  // run of the wanted length is found, a shorter one is tried, down to one cluster.
  uint64_t from = std::uniform_int_distribution<uint64_t>(0, v.config().total_clusters - 1)(random);
  for (; length; length--) {
    uint64_t lcn = v.find_free(length, from);
    if (lcn != kNoLcn) return v.append_run(id, stream, lcn, length);
  }
  return false;
}

// A new file in the root with one data stream of the given runs.
void add_data_file(Volume& v, const std::string& prefix, const std::vector<Run>& runs) {
  // The id also goes into the name, which keeps names with the same prefix apart.
  const uint64_t id = v.next_free_id();
  const std::string name = prefix + std::to_string(id) + ".dat";
  v.add_file(id, kRootRecord, std::u16string(name.begin(), name.end()), false).streams.push_back(Stream());
  for (const Run& r : runs) v.append_run(id, 0, r.lcn, r.length);
  Stream& s = v.file(id).streams[0];
  // Whole clusters, so the size ends exactly where the map does.
  s.data_size = s.clusters_in_map() * v.bytes_per_cluster();
}

}  // namespace

// Picks free clusters in pairs, one for the fragmented file and the next free one for a file of
// its own. On an empty stretch from cluster 0, three fragments take 0, 2 and 4, and the small
// files 1, 3 and 5.
void add_file_in_one_cluster_pieces(Volume& v, uint64_t fragments) {
  std::vector<Run> pieces;
  std::vector<uint64_t> between;
  for (uint64_t lcn = 0; pieces.size() < fragments;) {
    const uint64_t piece = v.find_free(1, lcn);
    const uint64_t after = piece == kNoLcn ? kNoLcn : v.find_free(1, piece + 1);
    // Besides a failed search, a result behind the cursor ends the loop, so no cluster is picked
    // twice. Fewer pieces than asked for may result.
    if (piece == kNoLcn || piece < lcn || after == kNoLcn || after <= piece) break;
    pieces.push_back({piece, 1});
    between.push_back(after);
    lcn = after + 1;
  }
  // The pieces are taken by the one file first, so that the files between cannot take them.
  add_data_file(v, "pieces", pieces);
  for (uint64_t lcn : between) add_data_file(v, "between", {{lcn, 1}});
  v.finalize();
}

bool add_file_of_runs_with_swapped_pieces(Volume& v, uint64_t runs, uint64_t run) {
  // With zero runs, runs - 1 below would wrap around.
  if (!runs) return false;
  // Three runs of 4 clusters need 12 for the runs and 4 for the two pairs between them: 16.
  const uint64_t span = runs * run + (runs - 1) * 2;
  const uint64_t start = v.find_free(span, 0);
  if (start == kNoLcn) return false;
  std::vector<Run> layout;
  for (uint64_t r = 0, lcn = start; r < runs; r++, lcn += run + 2) {
    layout.push_back({lcn, run});
    // The cluster further on comes first in the file. With start 0 and runs of 4, the file reads
    // 0-3, 5, 4, 6-9, so it is out of order although it fills its span without a gap.
    if (r + 1 < runs) layout.insert(layout.end(), {{lcn + run + 1, 1}, {lcn + run, 1}});
  }
  add_data_file(v, "swapped", layout);
  v.finalize();
  return true;
}

void leave_only_one_cluster_holes(Volume& v, uint64_t run) {
  // Places are collected before any file is made, so the scan sees the free runs as they were.
  std::vector<Run> fills;
  const uint64_t total = v.config().total_clusters;
  for (uint64_t lcn = 0; lcn < total;) {
    if (!v.cluster_free(lcn)) {
      lcn++;
      continue;
    }
    // For free clusters 10 to 17 and run 3, the holes are 10 and 14 and the files take 11-13 and
    // 15-17. The last file is cut to fit, and a free run of a single cluster stays a hole.
    uint64_t end = lcn;
    while (end < total && v.cluster_free(end)) end++;
    // A hole, then a file, and so on to the end of the free run.
    for (uint64_t at = lcn + 1; at < end; at += run + 1) fills.push_back({at, std::min(run, end - at)});
    lcn = end;
  }
  for (const Run& r : fills) add_data_file(v, "filler", {r});
  v.finalize();
}

void add_fragmented_directories(Volume& v, uint32_t seed, int directories, int pieces) {
  std::mt19937 random(seed);
  for (int d = 0; d < directories; d++) {
    uint64_t id = v.next_free_id();
    std::string name = "folder" + std::to_string(id);
    File& f = v.add_file(id, kRootRecord, std::u16string(name.begin(), name.end()), true);
    Stream index;
    index.type = 0xA0;
    index.name = u"$I30";
    f.streams.push_back(index);
    const size_t stream = f.streams.size() - 1;  // after the index root
    for (int p = 0; p < pieces; p++)
      if (!append_somewhere(v, random, id, stream, std::uniform_int_distribution<uint64_t>(1, 2)(random))) break;
    // The size is taken from what was really appended, as the loop above may stop early on a full
    // volume.
    Stream& s = v.file(id).streams[stream];
    s.data_size = s.clusters_in_map() * v.bytes_per_cluster();
  }
  v.finalize();
}

void grow_mft_among_files(Volume& v, uint32_t seed, int pieces) {
  std::mt19937 random(seed);
  for (int p = 0; p < pieces; p++)
    if (!append_somewhere(v, random, kMftRecord, 0, std::uniform_int_distribution<uint64_t>(1, 4)(random))) break;
  // Relies on the MFT's data being its first stream, which is the order add_ntfs_metafiles
  // creates.
  Stream& data = v.file(kMftRecord).streams[0];
  data.data_size = data.clusters_in_map() * v.bytes_per_cluster();
  v.replan_file(kMftRecord);
}

}  // namespace kvsim
