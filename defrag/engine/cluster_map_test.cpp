/*
 * Checks how clusters are shared out over a fixed number of cells, how painting a run moves counts
 * between colours, and which one colour a cell then shows. Typically a test builds a `test_map`,
 * paints it with `paint_cluster_region`, and then reads single counters or has `fill_cell_colours`
 * produce the whole row. The counters show the exact arithmetic, the colours the choice made from
 * it. Invalid paints, a map without cells and a buffer of the wrong size must change nothing.
 */
#include "defrag/engine/cluster_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// A laid-out map whose counters live in a vector of exactly its size.
struct test_map {
  // `map.cells` points into this vector, so the two must live together.
  std::vector<std::atomic<uint64_t>> counters;
  cluster_map map{};

  // The reset comes last because it writes counters through `map.cells` according to the layout.
  test_map(uint64_t clusters, int32_t cells) : counters(static_cast<size_t>(cells) * kCellColours) {
    lay_out_cluster_map(&map, clusters, cells);
    map.cells = counters.data();
    reset_cluster_cells(&map);
  }
  // A cell's 14 counters lie side by side: colour 3 of cell 2 is at 2 * 14 + 3 = 31.
  uint64_t count(int cell, int colour) const { return counters[static_cast<size_t>(cell) * kCellColours + colour]; }
  std::vector<uint8_t> colours() const {
    // The 0xEE filler makes a cell that `fill_cell_colours` skipped stand out.
    std::vector<uint8_t> bytes(static_cast<size_t>(map.cell_count), 0xEE);
    fill_cell_colours(&map, bytes.data(), map.cell_count);
    return bytes;
  }
};

TEST(ClusterMapLayout, NormalAndOppositeOrders) {
  struct row {
    uint64_t clusters;
    int32_t cells;
    bool opposite;
    // Normal order rounds clusters per cell up: 1000 on 300 gives 4, so 250 cells are used and 50
    // are not. Opposite order, chosen when cells outnumber clusters, rounds cells per cluster
    // down: 100 / 7 gives 14, which leaves 2 unused. Fields of the other order are 0 here and not
    // compared.
    uint64_t per_cell, last_cell, cells_per_cluster, unused;
  } rows[] = {
      {1000, 300, false, 4, 4, 0, 50},
      {1001, 300, false, 4, 1, 0, 49},
      {1000, 1, false, 1000, 1000, 0, 0},
      {1000, 999, false, 2, 2, 0, 499},
      {1000, 1000, false, 1, 1, 0, 0},
      {1000, 1001, true, 0, 0, 1, 1},
      {100, 300, true, 0, 0, 3, 0},
      {7, 100, true, 0, 0, 14, 2},
  };
  for (const row& r : rows) {
    test_map t(r.clusters, r.cells);
    SCOPED_TRACE(testing::Message() << r.clusters << " clusters, " << r.cells << " cells");
    EXPECT_EQ(t.map.opposite_order, r.opposite ? 1 : 0);
    EXPECT_EQ(t.map.colour_count, kCellColours);
    EXPECT_EQ(t.map.unused_cells, r.unused);
    if (r.opposite) {
      EXPECT_EQ(t.map.cells_per_cluster, r.cells_per_cluster);
    } else {
      EXPECT_EQ(t.map.clusters_per_cell, r.per_cell);
      EXPECT_EQ(t.map.clusters_of_last_cell, r.last_cell);
    }
    // Before any painting the used cells show system space and the rest nothing.
    std::vector<uint8_t> colours = t.colours();
    size_t used = static_cast<size_t>(r.cells) - r.unused;
    for (size_t i = 0; i < colours.size(); i++)
      ASSERT_EQ(colours[i], i < used ? CELL_SYSTEM : CELL_UNUSED) << "cell " << i;
  }
}

// A cell takes 14 counters of 8 bytes. Zero is the answer for no cells, a negative count, or a
// product that `size_t` cannot hold.
TEST(ClusterMapLayout, CounterBytesRefuseWhatCannotBeCounted) {
  EXPECT_EQ(cluster_map_counter_bytes(0), 0u);
  EXPECT_EQ(cluster_map_counter_bytes(1), 112u);
  EXPECT_EQ(cluster_map_counter_bytes(-1), 0u);
  EXPECT_EQ(cluster_map_counter_bytes(std::numeric_limits<int32_t>::min()), 0u);
  size_t largest = cluster_map_counter_bytes(std::numeric_limits<int32_t>::max());
  if (sizeof(size_t) == 4)
    EXPECT_EQ(largest, 0u);  // 2^31 - 1 cells of 112 bytes do not fit in 32 bits
  else
    EXPECT_EQ(largest, uint64_t(std::numeric_limits<int32_t>::max()) * 112);
}

TEST(ClusterMapPainting, OppositeOrderCoversWholeCells) {
  test_map t(100, 300);
  // With 3 cells per cluster, cluster 10 owns cells 30 to 32, and its paint must not spill into 29
  // or 33.
  paint_cluster_region(&t.map, 10, 1, CELL_FREE, CELL_SYSTEM);
  std::vector<uint8_t> colours = t.colours();
  for (int i = 0; i < 300; i++) {
    bool painted = i >= 30 && i <= 32;
    EXPECT_EQ(colours[i], painted ? CELL_FREE : CELL_SYSTEM) << i;
    EXPECT_EQ(t.count(i, CELL_SYSTEM), painted ? 0u : 1u) << i;
  }
  // The zone is laid over what the cell holds.
  paint_cluster_region(&t.map, 10, 1, CELL_MFT_ZONE, -5);
  // The old colour -5 is accepted because zone paints ignore it. The free counter stays at 1, and
  // a cell both wholly free and wholly zone shows the zone.
  EXPECT_EQ(t.count(31, CELL_FREE), 1u);
  EXPECT_EQ(t.colours()[31], CELL_MFT_ZONE);
}

// Each row starts from a fresh map with 4 clusters a cell, so cell 0 is clusters 0 to 3, all
// system space at first. In the row that moves a file into the zone, free drops from 4 to 2,
// unfragmented rises to 2 and the zone stays at 4; a full zone without full free takes both out of
// the contest, so unfragmented wins. In the row with an absent old colour, system keeps its 4
// beside 4 free and wins the tie.
TEST(ClusterMapPainting, CellColourChoices) {
  struct paint {
    uint64_t lcn, length;
    int new_colour, old_colour;
  };
  struct row {
    const char* what;
    std::vector<paint> paints;
    uint8_t cell0;
  } rows[] = {
      {"half free, half fragmented: the higher colour wins the tie",
       {{0, 2, CELL_FREE, CELL_SYSTEM}, {2, 2, CELL_FRAGMENTED, CELL_SYSTEM}}, CELL_FRAGMENTED},
      {"three free clusters of four", {{0, 3, CELL_FREE, CELL_SYSTEM}}, CELL_FREE},
      {"wholly zone and wholly free", {{0, 4, CELL_FREE, CELL_SYSTEM}, {0, 4, CELL_MFT_ZONE, CELL_SYSTEM}},
       CELL_MFT_ZONE},
      {"zone, then a file moved into half of it",
       {{0, 4, CELL_FREE, CELL_SYSTEM}, {0, 4, CELL_MFT_ZONE, CELL_SYSTEM}, {0, 2, CELL_UNFRAGMENTED, CELL_FREE}},
       CELL_UNFRAGMENTED},
      {"zone over system space", {{0, 4, CELL_MFT_ZONE, CELL_FREE}}, CELL_SYSTEM},
      {"the MFT", {{0, 4, CELL_MFT, CELL_SYSTEM}}, CELL_MFT},
      {"an old colour never goes below zero", {{0, 4, CELL_FREE, CELL_DIRECTORY}}, CELL_SYSTEM},
      {"past the end: nothing", {{998, 3, CELL_FREE, CELL_SYSTEM}, {0, 0, CELL_FREE, CELL_SYSTEM}}, CELL_SYSTEM},
      {"a length that wraps: nothing", {{1, UINT64_MAX, CELL_FREE, CELL_SYSTEM}}, CELL_SYSTEM},
      {"colours out of range: nothing",
       {{0, 4, 14, CELL_SYSTEM}, {0, 4, -1, CELL_SYSTEM}, {0, 4, CELL_FREE, 14}, {0, 4, CELL_FREE, CELL_FREE}},
       CELL_SYSTEM},
  };
  for (const row& r : rows) {
    test_map t(1000, 300);
    for (const paint& p : r.paints) paint_cluster_region(&t.map, p.lcn, p.length, p.new_colour, p.old_colour);
    std::vector<uint8_t> colours = t.colours();
    EXPECT_EQ(colours[0], r.cell0) << r.what;
    // Cell 249 holds clusters 996 to 999, so it would show a run from 998 that was clipped at the
    // end instead of refused. Cell 250 is the first unused one.
    EXPECT_EQ(colours[249], CELL_SYSTEM) << r.what;
    EXPECT_EQ(colours[250], CELL_UNUSED) << r.what;
  }
}

TEST(ClusterMapPainting, RunsAcrossCellsAndTheShortLastCell) {
  test_map t(1001, 300);  // 4 clusters a cell, the 251st cell holds 1
  // Clusters 2 to 8 split as 2 in cell 0, 4 in cell 1 and 1 in cell 2.
  paint_cluster_region(&t.map, 2, 7, CELL_UNFRAGMENTED, CELL_SYSTEM);
  EXPECT_EQ(t.count(0, CELL_UNFRAGMENTED), 2u);
  EXPECT_EQ(t.count(1, CELL_UNFRAGMENTED), 4u);
  EXPECT_EQ(t.count(2, CELL_UNFRAGMENTED), 1u);
  EXPECT_EQ(t.count(2, CELL_SYSTEM), 3u);
  // Clusters 996 to 999 fill cell 249, and cluster 1000 alone fills cell 250.
  paint_cluster_region(&t.map, 996, 5, CELL_FREE, CELL_SYSTEM);
  EXPECT_EQ(t.count(249, CELL_FREE), 4u);
  EXPECT_EQ(t.count(250, CELL_FREE), 1u);
  EXPECT_EQ(t.count(250, CELL_SYSTEM), 0u);
  std::vector<uint8_t> colours = t.colours();
  EXPECT_EQ(colours[250], CELL_FREE);
  EXPECT_EQ(colours[251], CELL_UNUSED);
}

TEST(ClusterMapPainting, AMapWithoutCellsIgnoresEverything) {
  // With a null cell pointer and a cell count of zero, each call has to return before it touches a
  // counter.
  cluster_map map{};
  reset_cluster_cells(&map);
  paint_cluster_region(&map, 0, 1, CELL_FREE, CELL_SYSTEM);
  uint8_t byte = 0xEE;
  fill_cell_colours(&map, &byte, 1);
  EXPECT_EQ(byte, 0xEE);
  test_map t(1000, 300);
  std::vector<uint8_t> short_buffer(299, 0xEE);
  fill_cell_colours(&t.map, short_buffer.data(), 299);  // not the map's size: left alone
  EXPECT_EQ(short_buffer[0], 0xEE);
}

}  // namespace
