#include "defrag/module/jobs/snapshot_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::vector<uint8_t> CurrentMap(const SnapshotStore& store) {
  return store.ReduceCurrentMap([](const std::vector<uint8_t>& map) { return map; });
}

job_progress Report(uint8_t* map, int32_t size, uint32_t files) {
  job_progress p = {};
  p.cluster_map = map;
  p.cluster_map_size = size;
  p.files = files;
  return p;
}

TEST(SnapshotStore, KeepsACopyPerLetterAndTheLastAsCurrent) {
  SnapshotStore store;
  VolumeJobSnapshot out;
  EXPECT_FALSE(store.CopyCurrent(out));
  EXPECT_TRUE(CurrentMap(store).empty());

  uint8_t map[3] = {2, 4, 13};
  store.Store('C', MakeSnapshot(JK_DEFRAGMENT, Report(map, 3, 10), false));
  map[0] = 9;  // the engine's buffer changes after the report: the copy does not
  store.Store('E', MakeSnapshot(JK_DEFRAGMENT, Report(nullptr, 5, 20), true));
  ASSERT_TRUE(store.CopyOf('C', out));
  EXPECT_EQ(out.map, (std::vector<uint8_t>{2, 4, 13}));
  EXPECT_EQ(out.progress.cluster_map, nullptr);
  EXPECT_EQ(out.kind, JK_DEFRAGMENT);
  ASSERT_TRUE(store.CopyCurrent(out));
  EXPECT_EQ(out.progress.files, 20u);
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.map.empty());  // a null map is an empty one
  EXPECT_EQ(out.progress.cluster_map_size, 0);
  EXPECT_FALSE(store.CopyOf('D', out));
  EXPECT_FALSE(store.ProgressOf('D', out));
  ASSERT_TRUE(store.ProgressOf('C', out));
  EXPECT_EQ(out.progress.files, 10u);
  EXPECT_TRUE(out.map.empty());

  store.Store('C', MakeSnapshot(JK_ANALYZE, Report(map, 2, 30), false));
  EXPECT_EQ(CurrentMap(store), (std::vector<uint8_t>{9, 4}));
  store.Store('C', MakeSnapshot(JK_ANALYZE, Report(map, 0, 30), false));
  EXPECT_TRUE(CurrentMap(store).empty());
}

// A worker replacing the snapshots while the window thread copies them: every copy is whole
// (its bytes all carry the tag its size says), and the sanitizers see no freed map read.
TEST(SnapshotStore, ReaderAndWriterRacingSeeWholeSnapshots) {
  SnapshotStore store;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<uint8_t> map;
    for (int round = 0; round < 20000; ++round) {
      const int32_t size = 1 + round % 97;
      map.assign(size_t(size), uint8_t(size));
      store.Store(round % 2 ? 'C' : 'D', MakeSnapshot(JK_ANALYZE, Report(map.data(), size, uint32_t(size)), false));
    }
    done = true;
  });
  int torn = 0, seen = 0;
  VolumeJobSnapshot out;
  while (!done) {
    const std::vector<uint8_t> current = CurrentMap(store);
    for (uint8_t cell : current) torn += cell != current.size();
    if (store.CopyCurrent(out)) {
      ++seen;
      torn += out.progress.files != out.map.size();
      for (uint8_t cell : out.map) torn += cell != out.map.size();
    }
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(seen, 0);
}

}  // namespace
