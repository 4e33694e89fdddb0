#pragma once
// The cluster map's grid and the fitting of the engine's cells to it: cells sit 5 pixels apart
// with a 1-pixel black line between them, so a client area of w by h holds (w - 1) / 5 columns
// and (h - 1) / 5 rows.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kCellPitch = 5;

struct MapGrid {
  int columns = 0, rows = 0;
  int cells() const { return columns * rows; }
};

MapGrid GridForClient(int width, int height);

// The cells to draw on a grid of `wanted` cells from the engine's `count` cells (count >= 1):
// a larger grid repeats each cell as often as it fits whole, a smaller one merges groups of cells
// into their dominant colour (the MFT always shows); the rest of the grid is colour 0.
std::vector<uint8_t> FitCells(const uint8_t* cells, size_t count, size_t wanted);
