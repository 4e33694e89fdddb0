#pragma once
// The cluster map's arithmetic: which cells a run of clusters covers, how many of a cell's
// clusters are in each state, and the one colour each cell shows. The engine thread paints
// while the publishing thread reads, so every counter is a 64-bit atomic (a plain 64-bit
// read is two moves on i686 and can tear).
#include <atomic>
#include <cstddef>
#include <cstdint>

enum cell_colour : uint8_t {
  CELL_UNUSED,
  CELL_FREE,
  CELL_SYSTEM,
  CELL_SYSTEM_OVER_LIMIT,
  CELL_FRAGMENTED,
  CELL_FRAGMENTED_OVER_LIMIT,
  CELL_UNFRAGMENTED,
  CELL_UNFRAGMENTED_OVER_LIMIT,
  CELL_DIRECTORY,
  CELL_DIRECTORY_OVER_LIMIT,
  CELL_COMPRESSED,
  CELL_COMPRESSED_OVER_LIMIT,
  CELL_MFT_ZONE,
  CELL_MFT,
};
constexpr int kCellColours = 14;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "map counters are read whole without a lock");

struct cluster_map {
  std::atomic<uint64_t>* cells;  // cell_count x colour_count counters, cell by cell
  uint64_t total_clusters;       // of the volume when the map was laid out
  int32_t cell_count;
  int32_t colour_count;
  uint64_t clusters_per_cell;      // normal order: every used cell but the last
  uint64_t clusters_of_last_cell;  // normal order: the last used cell
  uint8_t opposite_order;          // fewer clusters than cells: each cluster covers whole cells
  uint64_t cells_per_cluster;      // opposite order
  uint64_t unused_cells;           // cells at the end that lie beyond the volume
};

// Bytes of the counters of a map of `cells` cells; 0 when the count is negative or the size
// does not fit in a size_t.
size_t cluster_map_counter_bytes(int32_t cells);
// Lays out a map of `cells` cells (> 0) over `total_clusters` (> 0) clusters; the counters
// are left alone.
void lay_out_cluster_map(cluster_map* map, uint64_t total_clusters, int32_t cells);
// Every counter back to the starting state: used cells all system space, the rest unused.
void reset_cluster_cells(cluster_map* map);
// Moves `length` clusters from `lcn` on from colour `old_colour` to `new_colour`; the MFT zone
// colour is only added. Runs that do not lie wholly on the map's clusters change nothing.
void paint_cluster_region(cluster_map* map, uint64_t lcn, uint64_t length, int new_colour, int old_colour);
// The colour of every cell into `bytes` (`size` of them, which must equal the cell count).
void fill_cell_colours(const cluster_map* map, uint8_t* bytes, int32_t size);
