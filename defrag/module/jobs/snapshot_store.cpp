/*
 * Copies progress reports into snapshots that own their map bytes, and keeps the latest one per
 * drive letter under a lock. Lookups copy out and leave `out` untouched when they return false.
 */
#include "defrag/module/jobs/snapshot_store.h"

VolumeJobSnapshot MakeSnapshot(int32_t kind, const job_progress& progress, bool stopped) {
  VolumeJobSnapshot snapshot;
  snapshot.kind = kind;
  snapshot.progress = progress;
  // The copy must not keep a pointer to a buffer it does not own.
  snapshot.progress.cluster_map = nullptr;
  if (progress.cluster_map != nullptr && progress.cluster_map_size > 0) {
    snapshot.map.assign(progress.cluster_map, progress.cluster_map + progress.cluster_map_size);
  }
  // Taken from the copied bytes, so a null map reported with size 5 becomes size 0.
  snapshot.progress.cluster_map_size = int32_t(snapshot.map.size());
  snapshot.stopped = stopped;
  return snapshot;
}

void SnapshotStore::Store(char letter, VolumeJobSnapshot snapshot) {
  std::lock_guard<std::mutex> guard(lock_);
  snapshots_[letter] = std::move(snapshot);
  current_ = letter;
}

bool SnapshotStore::CopyOf(char letter, VolumeJobSnapshot& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = snapshots_.find(letter);
  if (found == snapshots_.end()) return false;
  out = found->second;
  return true;
}

bool SnapshotStore::ProgressOf(char letter, VolumeJobSnapshot& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = snapshots_.find(letter);
  if (found == snapshots_.end()) return false;
  out.kind = found->second.kind;
  out.progress = found->second.progress;
  out.stopped = found->second.stopped;
  // Only the bytes are dropped: progress.cluster_map_size still gives the stored map's size.
  out.map.clear();
  return true;
}

bool SnapshotStore::CopyCurrent(VolumeJobSnapshot& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = snapshots_.find(current_);
  // Letter 0 means nothing has been stored yet.
  if (current_ == 0 || found == snapshots_.end()) return false;
  out = found->second;
  return true;
}
