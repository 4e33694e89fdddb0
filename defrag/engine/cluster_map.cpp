/*
 * Keeps one counter per colour for each cell of the map and reduces them to a single colour byte
 * per cell. lay_out_cluster_map must come first, since the other steps read the scale it sets:
 * either clusters share a cell, or, in opposite order, a cluster spans whole cells.
 * reset_cluster_cells then writes the starting counts, paint_cluster_region moves clusters between
 * colours and fill_cell_colours picks what each cell shows. As long as `cells` is null, these
 * three do nothing.
 */
#include "defrag/engine/cluster_map.h"

#include <algorithm>
#include <limits>

namespace {

// Only the engine thread writes the counters: a load and a store suffice, and each stays one
// whole 64-bit access for the reading thread.
void add(std::atomic<uint64_t>& counter, uint64_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

void take(std::atomic<uint64_t>& counter, uint64_t n) {
  uint64_t value = counter.load(std::memory_order_relaxed);
  // Stops at zero: if a caller names an old colour the cell holds too little of, a wrapped counter
  // would be huge and win the cell.
  counter.store(value > n ? value - n : 0, std::memory_order_relaxed);
}

std::atomic<uint64_t>* cell(const cluster_map* map, uint64_t index) {
  return map->cells + index * kCellColours;
}

uint64_t used_cells(const cluster_map* map) { return static_cast<uint64_t>(map->cell_count) - map->unused_cells; }

bool valid_colour(int colour) { return colour >= 0 && colour < kCellColours; }

void count_clusters(std::atomic<uint64_t>* counters, uint64_t n, int new_colour, int old_colour) {
  add(counters[new_colour], n);
  // The zone lies over other colours, so nothing is taken away for it: ten free clusters in the
  // zone count as ten free and ten zone.
  if (new_colour != CELL_MFT_ZONE) take(counters[old_colour], n);
}

}  // namespace

size_t cluster_map_counter_bytes(int32_t cells) {
  constexpr uint64_t kCellBytes = kCellColours * sizeof(uint64_t);
  // Dividing the limit avoids the overflow that multiplying first could cause. A cell takes 14 x 8
  // = 112 bytes.
  if (cells < 0 || static_cast<uint64_t>(cells) > std::numeric_limits<size_t>::max() / kCellBytes) return 0;
  return static_cast<size_t>(cells) * kCellBytes;
}

void lay_out_cluster_map(cluster_map* map, uint64_t total_clusters, int32_t cells) {
  const uint64_t count = static_cast<uint64_t>(cells);
  map->total_clusters = total_clusters;
  map->cell_count = cells;
  map->colour_count = kCellColours;
  map->clusters_per_cell = total_clusters / count;
  // Rounding up makes the cells cover the whole volume. For 1001 clusters on 300 cells, 3 becomes
  // 4, 251 cells are used, 49 are unused and the last used one holds 1 cluster.
  if (map->clusters_per_cell) {
    map->opposite_order = 0;
    if (map->clusters_per_cell * count != total_clusters) map->clusters_per_cell++;
    uint64_t used = (total_clusters + map->clusters_per_cell - 1) / map->clusters_per_cell;
    map->unused_cells = count - used;
    map->clusters_of_last_cell = total_clusters - (used - 1) * map->clusters_per_cell;
  } else {
    // 100 clusters on 250 cells get 2 cells each, and 50 cells are left unused.
    map->opposite_order = 1;
    map->cells_per_cluster = count / total_clusters;
    map->unused_cells = count - map->cells_per_cluster * total_clusters;
  }
}

void reset_cluster_cells(cluster_map* map) {
  if (!map->cells) return;
  const uint64_t used = used_cells(map);
  const uint64_t full = map->opposite_order ? 1 : map->clusters_per_cell;
  for (uint64_t i = 0; i < static_cast<uint64_t>(map->cell_count); i++) {
    std::atomic<uint64_t>* counters = cell(map, i);
    for (int c = 0; c < kCellColours; c++) counters[c].store(0, std::memory_order_relaxed);
    if (i >= used)
      counters[CELL_UNUSED].store(full, std::memory_order_relaxed);
    else if (i + 1 == used && !map->opposite_order)
      counters[CELL_SYSTEM].store(map->clusters_of_last_cell, std::memory_order_relaxed);
    else
      counters[CELL_SYSTEM].store(full, std::memory_order_relaxed);
  }
}

void paint_cluster_region(cluster_map* map, uint64_t lcn, uint64_t length, int new_colour, int old_colour) {
  // Rejecting an lcn past the end here also keeps the subtraction below from wrapping.
  if (!map->cells || lcn >= map->total_clusters || length == 0) return;
  // Compared this way round the test cannot wrap, and it uses the totals the cells were
  // counted for, whatever the volume says now.
  if (length > map->total_clusters - lcn) return;
  if (!valid_colour(new_colour)) return;
  if (new_colour != CELL_MFT_ZONE && !valid_colour(old_colour)) return;
  if (new_colour == old_colour) return;
  const uint64_t cells = static_cast<uint64_t>(map->cell_count);

  if (map->opposite_order) {
    uint64_t first = map->cells_per_cluster * lcn;
    uint64_t end = std::min(first + map->cells_per_cluster * length, cells);
    for (uint64_t i = first; i < end; i++) {
      std::atomic<uint64_t>* counters = cell(map, i);
      // Here a cell shows a single cluster, so a new colour replaces everything, an earlier zone
      // mark included; the zone itself is added on top.
      if (new_colour != CELL_MFT_ZONE)
        for (int c = 0; c < kCellColours; c++) counters[c].store(0, std::memory_order_relaxed);
      counters[new_colour].store(1, std::memory_order_relaxed);
    }
    return;
  }

  // With 4 clusters a cell, 7 clusters from lcn 6 start in cell 1 at offset 2 and put 2, 4 and 1
  // into cells 1, 2 and 3.
  uint64_t index = lcn / map->clusters_per_cell;
  uint64_t offset = lcn % map->clusters_per_cell;
  const uint64_t last = used_cells(map) - 1;
  uint64_t remaining = length;
  for (; index < last && remaining; index++, offset = 0) {
    uint64_t n = std::min(remaining, map->clusters_per_cell - offset);
    count_clusters(cell(map, index), n, new_colour, old_colour);
    remaining -= n;
  }
  // The last used cell may hold fewer clusters than the others, so it is bounded by its own size.
  if (remaining && index == last && offset < map->clusters_of_last_cell) {
    uint64_t n = std::min(remaining, map->clusters_of_last_cell - offset);
    count_clusters(cell(map, index), n, new_colour, old_colour);
  }
}

void fill_cell_colours(const cluster_map* map, uint8_t* bytes, int32_t size) {
  if (!map->cells || !bytes || size <= 0 || size != map->cell_count) return;
  const uint64_t last = used_cells(map) - 1;
  for (uint64_t i = 0; i < static_cast<uint64_t>(size); i++) {
    const std::atomic<uint64_t>* counters = cell(map, i);
    uint64_t full = map->opposite_order ? 1 : (i == last ? map->clusters_of_last_cell : map->clusters_per_cell);
    bool zone_full = counters[CELL_MFT_ZONE].load(std::memory_order_relaxed) >= full;
    bool free_full = counters[CELL_FREE].load(std::memory_order_relaxed) >= full;
    // A cell shows the zone only if all its clusters are both zone and free. If some are used, the
    // loop below skips both colours so that the files show.
    if (zone_full && free_full) {
      bytes[i] = CELL_MFT_ZONE;
      continue;
    }
    int best = CELL_UNUSED;
    uint64_t best_count = counters[CELL_UNUSED].load(std::memory_order_relaxed);
    for (int c = 1; c < kCellColours; c++) {
      if (zone_full && (c == CELL_FREE || c == CELL_MFT_ZONE)) continue;
      uint64_t count = counters[c].load(std::memory_order_relaxed);
      // Equal counts go to the higher colour number: 2 fragmented and 2 directory clusters show as
      // directory.
      if (count >= best_count) {
        best = c;
        best_count = count;
      }
    }
    // When no counter considered is above zero, the cell falls back to system space.
    bytes[i] = static_cast<uint8_t>(best_count ? best : CELL_SYSTEM);
  }
}
