// Fitting of random maps to random grids against a plain model that follows the rules one cell
// at a time: the same cells must come out, and nothing may be read or written out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "defrag/module/jobs/map_fitting.h"

namespace {

std::vector<uint8_t> Model(const std::vector<uint8_t>& cells, size_t wanted) {
  std::vector<uint8_t> out;
  const size_t count = cells.size();
  if (wanted == 0) return out;
  if (wanted >= count) {
    const size_t repeat = wanted / count;
    for (uint8_t cell : cells)
      for (size_t k = 0; k < repeat; ++k) out.push_back(cell);
  } else {
    size_t per = count / wanted;
    if (per * wanted != count) ++per;
    const size_t groups = count / per;
    for (size_t g = 0; g < groups; ++g) {
      const size_t end = g + 1 == groups ? count : (g + 1) * per;
      int counts[14] = {};
      bool mft = false;
      for (size_t i = g * per; i < end; ++i) {
        if (cells[i] == 13) mft = true;
        if (cells[i] <= 13) ++counts[cells[i]];
      }
      int best = 0;
      for (int colour = 0; colour < 14; ++colour)
        if (counts[colour] >= counts[best]) best = colour;
      out.push_back(mft ? 13 : uint8_t(best));
    }
  }
  while (out.size() < wanted) out.push_back(0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Grids up to 65535 cells; the cells are the rest, their values kept small so colours meet.
  const size_t wanted = size_t(data[0]) << 8 | data[1];
  const bool small = data[2] & 1;
  std::vector<uint8_t> cells(data + 3, data + size);
  if (cells.empty()) return 0;
  if (small)
    for (uint8_t& cell : cells) cell %= 16;
  // The vector's buffer is exactly the cells: a read past them is caught.
  const std::vector<uint8_t> fitted = FitCells(cells.data(), cells.size(), wanted);
  if (fitted != Model(cells, wanted)) std::abort();
  return 0;
}
