// Random paints on a random map, checked against a model that keeps the counters cluster by
// cluster: every counter must match, every cell's colour must follow from the counters, and
// nothing may be written outside the counters (the vector is exactly their size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "defrag/engine/cluster_map.h"

namespace {

// Reads the fuzz input as big-endian numbers. Once the bytes run out, `take` goes on with zeros,
// so a truncated last paint is still complete and the loop on `in.size` ends.
struct reader {
  const uint8_t* data;
  size_t size;
  uint64_t take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) {
      v = v << 8 | (size ? *data : 0);
      if (size) data++, size--;
    }
    return v;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

// One cluster painted into one cell of the model.
void paint_model(const cluster_map& map, uint64_t* counters, int new_colour, int old_colour) {
  // In opposite order a used cell belongs to one cluster, so its counters act as flags: a colour
  // replaces what was there, while the zone is set beside it.
  if (map.opposite_order) {
    if (new_colour != CELL_MFT_ZONE)
      for (int k = 0; k < kCellColours; k++) counters[k] = 0;
    counters[new_colour] = 1;
  } else {
    counters[new_colour]++;
    // The zone takes nothing from the old colour, which may then be out of range, so that test
    // must come before the index. A zero counter stays zero instead of wrapping.
    if (new_colour != CELL_MFT_ZONE && counters[old_colour]) counters[old_colour]--;
  }
}

uint8_t expected_colour(const cluster_map& map, const uint64_t* counters, uint64_t index) {
  uint64_t used = static_cast<uint64_t>(map.cell_count) - map.unused_cells;
  // How many clusters the cell stands for: 1001 clusters on 300 cells give 4 a cell and 251 used
  // cells, so index 250 is full at 1.
  uint64_t full = map.opposite_order ? 1 : index + 1 == used ? map.clusters_of_last_cell : map.clusters_per_cell;
  bool zone = counters[CELL_MFT_ZONE] >= full;
  if (zone && counters[CELL_FREE] >= full) return CELL_MFT_ZONE;
  int best = 0;
  for (int c = 1; c < kCellColours; c++) {
    // A cell wholly zone but not wholly free is coloured by its other contents, so neither of
    // these two competes.
    if (zone && (c == CELL_FREE || c == CELL_MFT_ZONE)) continue;
    // `>=` gives a tie to the higher colour.
    if (counters[c] >= counters[best]) best = c;
  }
  return counters[best] ? static_cast<uint8_t>(best) : CELL_SYSTEM;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in{data, size};
  uint64_t clusters = in.take(2) % 3000 + 1;
  int32_t cells = static_cast<int32_t>(in.take(2) % 3000 + 1);
  std::vector<std::atomic<uint64_t>> storage(static_cast<size_t>(cells) * kCellColours);
  cluster_map map{};
  lay_out_cluster_map(&map, clusters, cells);
  map.cells = storage.data();
  reset_cluster_cells(&map);

  uint64_t used = static_cast<uint64_t>(cells) - map.unused_cells;
  check(used >= 1 && used <= static_cast<uint64_t>(cells));
  // For example, 1001 clusters on 300 cells give 250 * 4 + 1; 7 clusters on 100 cells give 14 * 7
  // = 98 used cells.
  if (!map.opposite_order)
    check((used - 1) * map.clusters_per_cell + map.clusters_of_last_cell == clusters &&
          map.clusters_of_last_cell >= 1 && map.clusters_of_last_cell <= map.clusters_per_cell);
  else
    check(map.cells_per_cluster * clusters == used);

  std::vector<uint64_t> model(storage.size());
  // The model starts from what the reset wrote, so the later comparison tests painting alone.
  for (size_t i = 0; i < model.size(); i++) model[i] = storage[i];

  while (in.size) {
    uint64_t lcn = in.take(2) % (clusters + 8);
    // About half the lengths lie within 255 of the maximum, so that `lcn + length` can wrap.
    uint64_t length = in.take(1) & 0x80 ? UINT64_MAX - in.take(1) : in.take(2) % (clusters + 8);
    // Gives -1 to 14, one step outside the valid 0 to 13 at either end.
    int new_colour = static_cast<int>(in.take(1) % 16) - 1;
    int old_colour = static_cast<int>(in.take(1) % 16) - 1;
    paint_cluster_region(&map, lcn, length, new_colour, old_colour);

    // `lcn < clusters` comes first so that the subtraction cannot underflow, and comparing with
    // the clusters left avoids a sum that could wrap.
    bool valid = lcn < clusters && length && length <= clusters - lcn && new_colour >= 0 && new_colour < 14 &&
                 (new_colour == CELL_MFT_ZONE || (old_colour >= 0 && old_colour < 14)) && new_colour != old_colour;
    if (valid) {
      for (uint64_t c = lcn; c < lcn + length; c++) {
        if (!map.opposite_order) {
          paint_model(map, &model[c / map.clusters_per_cell * kCellColours], new_colour, old_colour);
          continue;
        }
        for (uint64_t k = 0; k < map.cells_per_cluster; k++)
          paint_model(map, &model[(c * map.cells_per_cluster + k) * kCellColours], new_colour, old_colour);
      }
    }
  }
  for (size_t i = 0; i < model.size(); i++) check(storage[i] == model[i]);

  std::vector<uint8_t> colours(static_cast<size_t>(cells));
  fill_cell_colours(&map, colours.data(), cells);
  for (uint64_t i = 0; i < static_cast<uint64_t>(cells); i++)
    check(colours[i] == expected_colour(map, &model[i * kCellColours], i));
  return 0;
}
