/*
 * Checks the grid arithmetic and each way of fitting cells to a grid: equal size, growing,
 * shrinking and empty. Expected values are worked out by hand from the cell pitch and the group
 * size, so changing either rule breaks the numbers here. Many cases use 4818 cells, the grid of a
 * 735 by 170 client area.
 */
#include "defrag/module/jobs/map_fitting.h"

#include <gtest/gtest.h>

#include <vector>

#include "defrag/engine/cluster_map.h"

namespace {

std::vector<uint8_t> Cells(size_t count, uint8_t colour) { return std::vector<uint8_t>(count, colour); }

// Width 735 gives 734 / 5 = 146 columns, and width 6 is the smallest that holds one. Zero and
// negative sizes must give 0, never a negative count.
TEST(MapGrid, ColumnsAndRowsOfClientSizes) {
  struct Case {
    int width, height, columns, rows;
  } const cases[] = {{735, 170, 146, 33}, {5, 170, 0, 33}, {6, 6, 1, 1}, {0, 0, 0, 0}, {-3, 11, 0, 2}};
  for (const Case& c : cases) {
    const MapGrid grid = GridForClient(c.width, c.height);
    EXPECT_EQ(grid.columns, c.columns) << c.width;
    EXPECT_EQ(grid.rows, c.rows) << c.height;
  }
  EXPECT_EQ(GridForClient(735, 170).cells(), 4818);
}

TEST(MapFitting, SameCountIsDrawnAsItIs) {
  std::vector<uint8_t> cells(4818);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(i % 15);  // 14: not a colour, kept
  EXPECT_EQ(FitCells(cells.data(), cells.size(), 4818), cells);
}

TEST(MapFitting, GrowingRepeatsEachCellAndPadsWithUnused) {
  std::vector<uint8_t> cells(1000);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(2 + i % 12);
  // 4818 / 1000 repeats each cell 4 times, which fills 4000 cells and leaves 818 unused.
  const std::vector<uint8_t> fitted = FitCells(cells.data(), cells.size(), 4818);
  ASSERT_EQ(fitted.size(), 4818u);
  for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(fitted[i], cells[i / 4]) << i;
  for (size_t i = 4000; i < 4818; ++i) ASSERT_EQ(fitted[i], CELL_UNUSED) << i;
  const uint8_t one = CELL_MFT;
  EXPECT_EQ(FitCells(&one, 1, 3), Cells(3, CELL_MFT));
}

TEST(MapFitting, ShrinkingMergesGroupsIntoTheirDominantColour) {
  std::vector<uint8_t> cells = Cells(10000, CELL_FREE);
  // Groups hold 3 cells, so 3333 groups cover 9999 and the last one, starting at 9996, takes the
  // leftover cell as a fourth.
  for (size_t i = 9996; i < 10000; ++i) cells[i] = CELL_DIRECTORY;  // the last group's four cells
  cells[9995] = CELL_SYSTEM;
  const std::vector<uint8_t> fitted = FitCells(cells.data(), cells.size(), 4818);
  ASSERT_EQ(fitted.size(), 4818u);
  EXPECT_EQ(fitted[3331], CELL_FREE);       // 9993 to 9995: two free, one system
  EXPECT_EQ(fitted[3332], CELL_DIRECTORY);  // 9996 to 9999
  for (size_t i = 3333; i < 4818; ++i) ASSERT_EQ(fitted[i], CELL_UNUSED) << i;
}

// The MFT row shows that a single cell outranks any majority, while the other rows are decided by
// counting.
TEST(MapFitting, GroupColourRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> group;
    uint8_t colour;
  } const cases[] = {
      {"one MFT cell beats ninety system cells", [] {
         std::vector<uint8_t> g = Cells(90, CELL_SYSTEM);
         g.push_back(CELL_MFT);
         return g;
       }(), CELL_MFT},
      {"a tie goes to the higher colour", {4, 9, 4, 9}, 9},
      {"the most cells win", {6, 6, 6, 5}, 6},
      {"values above 13 are not counted", {200, 200, 200, 3}, 3},
  };
  for (const Case& c : cases) {
    // Two groups of the case's cells on a grid of 2: each group is the case.
    std::vector<uint8_t> cells = c.group;
    // Doubling the cells makes the group size equal the case's length, for example 8 cells on 2
    // give groups of 4.
    cells.insert(cells.end(), c.group.begin(), c.group.end());
    const std::vector<uint8_t> fitted = FitCells(cells.data(), cells.size(), 2);
    EXPECT_EQ(fitted, Cells(2, c.colour)) << c.what;
  }
}

TEST(MapFitting, EmptyInputOrGridGivesUnusedCells) {
  const uint8_t cell = CELL_MFT;
  // The pointer is valid but the count is 0, so its MFT value must not show up in the result.
  EXPECT_EQ(FitCells(&cell, 0, 3), Cells(3, CELL_UNUSED));
  EXPECT_TRUE(FitCells(&cell, 1, 0).empty());
  const std::vector<uint8_t> many = Cells(1000000, CELL_FRAGMENTED);
  EXPECT_EQ(FitCells(many.data(), many.size(), 4818), [] {
    std::vector<uint8_t> f = Cells(4818, CELL_FRAGMENTED);
    // per 208: 4807 groups, the last from cell 999,648 to the end
    std::fill(f.begin() + 4807, f.end(), CELL_UNUSED);
    return f;
  }());
}

}  // namespace
