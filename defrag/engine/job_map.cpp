/*
 * Keeps the memory and the colours of a job's cluster map. allocate_map sizes the counters,
 * kCellColours for each cell, against the volume. The painting functions then change those
 * counters extent by extent, and fill_cluster_map turns them into the bytes in job->progress. For
 * a map with cells allocate_map has to come first, since it also fetches the volume description
 * from which file_is_mft learns the file system.
 */
#include "defrag/engine/job_map.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "defrag/engine/defrag_engine.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kAllocate[] = "allocate_map";
constexpr size_t kRootEntryPathChars = 11;  // \??\C:\$Mft

// The volume description names the file system (the job reads it before painting).
bool volume_is_ntfs(const job_context* job) { return std::strcmp(job->volume.fs_name, "NTFS") == 0; }

void trace_no_memory(uint64_t bytes) {
  nvx_trace(0, "ERROR: %s: cannot allocate %llu bytes of memory", kAllocate, static_cast<unsigned long long>(bytes));
}

}  // namespace

// The fields are cleared first, so each early return leaves null pointers that free_cluster_map
// accepts. An earlier map has to be freed before, because its pointers are overwritten here.
int allocate_map(job_context* job, int32_t cells) {
  job->progress.cluster_map = nullptr;
  job->progress.cluster_map_size = 0;
  job->map = cluster_map{};
  nvx_trace(0, "INFO:  %s: map size = %u", kAllocate, static_cast<unsigned>(cells));
  if (cells == 0) return 0;
  if (nvx_get_volume_information(job->volume_letter, &job->volume) < 0 || job->volume.total_clusters == 0) return -1;

  // A negative count, or one whose counters do not fit in the address space, is refused
  // before anything is allocated.
  size_t counter_bytes = cluster_map_counter_bytes(cells);
  if (!counter_bytes) {
    // Going through uint32_t keeps a negative count from widening to a huge 64-bit number.
    trace_no_memory(uint64_t(static_cast<uint32_t>(cells)) * kCellColours * sizeof(uint64_t));
    return DEFRAG_NO_MEMORY;
  }
  auto* bytes = static_cast<uint8_t*>(nvx_malloc(static_cast<size_t>(cells), 0));
  if (!bytes) {
    trace_no_memory(static_cast<uint64_t>(cells));
    return DEFRAG_NO_MEMORY;
  }
  void* block = nvx_malloc(counter_bytes, 0);
  if (!block) {
    trace_no_memory(counter_bytes);
    nvx_free(bytes);
    return DEFRAG_NO_MEMORY;
  }
  // From here the job owns both buffers; until now a failure had to free the first one itself.
  job->map.cells = static_cast<std::atomic<uint64_t>*>(block);
  // Raw memory holds no atomics yet: this starts their lifetime and sets each to zero.
  std::uninitialized_value_construct_n(job->map.cells, static_cast<size_t>(cells) * kCellColours);
  job->progress.cluster_map = bytes;
  job->progress.cluster_map_size = cells;
  lay_out_cluster_map(&job->map, job->volume.total_clusters, cells);
  const cluster_map& m = job->map;
  if (!m.opposite_order)
    nvx_trace(0, "INFO:  %s: normal order %llu : %llu : %llu: %llu", kAllocate,
              static_cast<unsigned long long>(m.total_clusters), static_cast<unsigned long long>(m.clusters_per_cell),
              static_cast<unsigned long long>(m.clusters_of_last_cell),
              static_cast<unsigned long long>(m.unused_cells));
  else
    nvx_trace(0, "INFO:  %s: opposite order %llu : %llu : %llu", kAllocate,
              static_cast<unsigned long long>(m.total_clusters), static_cast<unsigned long long>(m.cells_per_cluster),
              static_cast<unsigned long long>(m.unused_cells));
  reset_cluster_map(job);
  return 0;
}

void reset_cluster_map(job_context* job) { reset_cluster_cells(&job->map); }

void paint_map_region(job_context* job, uint64_t lcn, uint64_t length, int new_colour, int old_colour) {
  paint_cluster_region(&job->map, lcn, length, new_colour, old_colour);
}

// The file system is tested before the flags, so on other volumes no answer is stored. A stored
// answer is final: a later change of path or name goes unnoticed.
int file_is_mft(nvx_filelist_entry* file, job_context* job) {
  if (!file || !volume_is_ntfs(job)) return 0;
  if (file->engine_flags & EF_NOT_MFT) return 0;
  if (file->engine_flags & EF_IS_MFT) return 1;
  if (file->path && std::wcslen(file->path) == kRootEntryPathChars && nvx_wcsistr(file->name, L"$Mft")) {
    file->engine_flags |= EF_IS_MFT;
    return 1;
  }
  file->engine_flags |= EF_NOT_MFT;
  return 0;
}

// The first match wins, so a locked file in pieces still counts as system.
cell_colour file_cell_colour(const nvx_filelist_entry* file) {
  int colour;
  if (file->engine_flags & EF_LOCKED)
    colour = CELL_SYSTEM;
  else if (file->disposition.fragments > 1 && !(file->engine_flags & EF_IGNORED))
    colour = CELL_FRAGMENTED;
  else if (file->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY)
    colour = CELL_DIRECTORY;
  else if (file->attributes & NVX_FILE_ATTRIBUTE_COMPRESSED)
    colour = CELL_COMPRESSED;
  else
    colour = CELL_UNFRAGMENTED;
  // Relies on each over-limit colour directly following its plain one in the enum.
  if (file->engine_flags & EF_OVER_LIMIT) colour++;
  return static_cast<cell_colour>(colour);
}

void paint_file(job_context* job, nvx_filelist_entry* file, int old_colour) {
  if (!file) return;
  int colour = file_is_mft(file, job) ? CELL_MFT : file_cell_colour(file);
  nvx_extent* first = file->disposition.blockmap;
  if (!first) return;
  nvx_extent* extent = first;
  // The extents form a ring, so the walk ends on coming back to the first.
  do {
    paint_map_region(job, extent->lcn, extent->length, colour, old_colour);
    extent = extent->next;
  } while (extent != first);
}

void fill_cluster_map(job_context* job) {
  fill_cell_colours(&job->map, job->progress.cluster_map, job->progress.cluster_map_size);
}

void free_cluster_map(job_context* job) {
  nvx_free(job->progress.cluster_map);
  nvx_free(job->map.cells);
  job->progress.cluster_map = nullptr;
  job->progress.cluster_map_size = 0;
  job->map = cluster_map{};
}
