#pragma once
// Where a job's moves go beyond the independent bound: every stream's moved clusters less what
// the bound gives it, summed by cause (a stream made whole where it lay, one moved whole and what
// held the span it could have kept, one left in pieces, one-chain files moved out of the way)
// and by the stream's size.
#include <cstdint>
#include <map>
#include <vector>

#include "bench/defrag/move_bound.h"
#include "defrag/native/sim/sim_volume.h"

class excess_breakdown {
 public:
  // Watches the volume's moves from now on, against its layout now: `tags`, one a cluster.
  excess_breakdown(kvsim::Volume& volume, const std::vector<uint64_t>& tags);
  ~excess_breakdown();
  excess_breakdown(const excess_breakdown&) = delete;
  excess_breakdown& operator=(const excess_breakdown&) = delete;
  // Prints the table for the layout the job left, `tags_after`.
  void print(const std::vector<uint64_t>& tags_after) const;

 private:
  struct stream {
    cluster_places places;  // as it began
    uint64_t chains = 0;    // of `places`
    uint64_t file = ~0ULL;  // its file's id, ~0 when no file of the volume owns it
    uint64_t moved = 0;
    const char* span = nullptr;  // what held its kept span at its first move
  };
  enum class holder { immovable, in_pieces, one_chain };
  void first_move(uint64_t key, stream& s);
  holder holder_kind(uint64_t key) const;
  kvsim::Volume& volume_;
  std::map<uint64_t, stream> streams_;  // by the high 32 bits of their tags
};
