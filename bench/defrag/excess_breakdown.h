#pragma once
// Where a job's moves go beyond the independent bound: every stream's moved clusters less what
// the bound gives it, summed by cause (a stream made whole where it lay, one moved whole and what
// held the span it could have kept, one left in pieces, one-chain files moved out of the way)
// and by the stream's size.
#include <cstdint>
#include <map>
#include <vector>

#include "defrag/native/sim/sim_volume.h"

class excess_breakdown {
 public:
  // Watches the volume's moves from now on, against its layout now.
  explicit excess_breakdown(kvsim::Volume& volume);
  ~excess_breakdown();
  excess_breakdown(const excess_breakdown&) = delete;
  excess_breakdown& operator=(const excess_breakdown&) = delete;
  // Prints the table for the layout the job left.
  void print() const;

 private:
  struct stream {
    std::vector<std::pair<uint64_t, uint64_t>> places;  // (VCN, LCN) in VCN order, as it began
    uint64_t moved = 0;
    const char* span = nullptr;  // what held its kept span at its first move
  };
  enum class holder { immovable, in_pieces, one_chain };
  void first_move(uint64_t key, stream& s);
  holder holder_kind(uint64_t tag) const;
  kvsim::Volume& volume_;
  std::map<uint64_t, stream> streams_;  // by the high 32 bits of their tags
};
