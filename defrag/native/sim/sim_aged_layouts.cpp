#include "defrag/native/sim/sim_aged_layouts.h"

#include <random>
#include <string>

namespace kvsim {

namespace {

// Appends `length` clusters to a stream from the first free run at or after a random place.
bool append_somewhere(Volume& v, std::mt19937& random, uint64_t id, size_t stream, uint64_t length) {
  uint64_t from = std::uniform_int_distribution<uint64_t>(0, v.config().total_clusters - 1)(random);
  for (; length; length--) {
    uint64_t lcn = v.find_free(length, from);
    if (lcn != kNoLcn) return v.append_run(id, stream, lcn, length);
  }
  return false;
}

}  // namespace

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
    Stream& s = v.file(id).streams[stream];
    s.data_size = s.clusters_in_map() * v.bytes_per_cluster();
  }
  v.finalize();
}

void grow_mft_among_files(Volume& v, uint32_t seed, int pieces) {
  std::mt19937 random(seed);
  for (int p = 0; p < pieces; p++)
    if (!append_somewhere(v, random, kMftRecord, 0, std::uniform_int_distribution<uint64_t>(1, 4)(random))) break;
  Stream& data = v.file(kMftRecord).streams[0];
  data.data_size = data.clusters_in_map() * v.bytes_per_cluster();
  v.replan_file(kMftRecord);
}

}  // namespace kvsim
