#pragma once
// The display copies of each volume's progress. The job worker stores a copy per report while
// the window thread paints the current one and reads rows' snapshots; one lock guards copying
// in and out, and nobody keeps a reference into the store, so a map is never read while it is
// replaced or freed. Callers never hold the lock across a window message.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "defrag/engine/module_records.h"

struct VolumeJobSnapshot {
  int32_t kind = JK_ANALYZE;
  job_progress progress = {};  // its cluster_map points nowhere: the bytes are in `map`
  std::vector<uint8_t> map;
  bool stopped = false;
};

// A snapshot of the report, its map bytes copied.
VolumeJobSnapshot MakeSnapshot(int32_t kind, const job_progress& progress, bool stopped);

class SnapshotStore {
 public:
  // The letter's snapshot becomes the new one, and the current snapshot is the letter's.
  void Store(char letter, VolumeJobSnapshot snapshot);
  bool CopyOf(char letter, VolumeJobSnapshot& out) const;
  // The letter's snapshot without its map (a row needs no cells).
  bool ProgressOf(char letter, VolumeJobSnapshot& out) const;
  bool CopyCurrent(VolumeJobSnapshot& out) const;
  // What `reduce` makes of the current map (empty without one), under the lock: the paint takes
  // only its grid's cells out of a map that may be far larger.
  template <class Reduce>
  std::vector<uint8_t> ReduceCurrentMap(Reduce reduce) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = snapshots_.find(current_);
    if (current_ == 0 || found == snapshots_.end() || found->second.map.empty()) return {};
    return reduce(found->second.map);
  }

 private:
  mutable std::mutex lock_;
  std::map<char, VolumeJobSnapshot> snapshots_;
  char current_ = 0;
};
