/*
 * Works out how many map cells a client area holds and stretches or shrinks the engine's cells to
 * that number. The result has exactly the wanted length, with unused cells filling whatever the
 * data does not reach.
 */
#include "defrag/module/jobs/map_fitting.h"

#include <algorithm>

#include "defrag/engine/cluster_map.h"

MapGrid GridForClient(int width, int height) {
  MapGrid grid;
  if (width > 1) grid.columns = (width - 1) / kCellPitch;
  if (height > 1) grid.rows = (height - 1) / kCellPitch;
  return grid;
}

namespace {

uint8_t DominantColour(const uint8_t* cells, size_t count) {
  size_t counts[kCellColours] = {};
  for (size_t i = 0; i < count; ++i) {
    if (cells[i] == CELL_MFT) return CELL_MFT;
    // The range test also protects the array index, as larger values can occur in the input.
    if (cells[i] < kCellColours) ++counts[cells[i]];
  }
  // Scanning up with greater-or-equal: a tie goes to the higher colour.
  uint8_t best = 0;
  for (uint8_t colour = 0; colour < kCellColours; ++colour) {
    if (counts[colour] >= counts[best]) best = colour;
  }
  return best;
}

}  // namespace

std::vector<uint8_t> FitCells(const uint8_t* cells, size_t count, size_t wanted) {
  std::vector<uint8_t> fitted(wanted, CELL_UNUSED);
  if (count == 0 || wanted == 0) return fitted;
  if (wanted >= count) {
    const size_t repeat = wanted / count;
    for (size_t i = 0; i < count; ++i) std::fill_n(fitted.begin() + i * repeat, repeat, cells[i]);
    return fitted;
  }
  // Rounded up so the groups never outnumber the grid: 10000 cells on 4818 give 3 per group and
  // 3333 groups, the last taking the remainder.
  const size_t per = (count + wanted - 1) / wanted;
  const size_t groups = count / per;
  for (size_t g = 0; g < groups; ++g) {
    const size_t first = g * per;
    const size_t length = g + 1 == groups ? count - first : per;
    fitted[g] = DominantColour(cells + first, length);
  }
  return fitted;
}
