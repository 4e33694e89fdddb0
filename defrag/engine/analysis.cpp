/*
 * Runs the analysis pass of a defragmentation job: it reads the volume's geometry, collects free
 * regions, works out the MFT zone, scans the files and weighs their fragmentation, leaving its
 * results in the job. run_analysis sets the order. The volume step comes first because it clears
 * the previous pass's lists and counters and sets the file system type that later steps branch on.
 * Free space comes before the MFT zone, which may be cut out of the free regions, and the file
 * list must exist before the list of fragmented files is made.
 */
#include "defrag/engine/analysis.h"

#include <cctype>
#include <cstring>
#include <cwchar>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/file_blocks.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/fragmented_files.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_reports.h"
#include "defrag/engine/move_rules.h"
#include "defrag/engine/option_text.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"
#include "defrag/native/scan/nvx_scan_disk.h"

namespace {

struct fs_row {
  const char* name;
  int32_t type;
  int32_t is_fat;
};
// Names are in upper case because they are compared with an upper-cased copy. "FAT" and "FAT16"
// share one type, and exFAT counts as a FAT system.
const fs_row file_systems[] = {{"NTFS", FS_NTFS, 0},   {"FAT12", FS_FAT12, 1}, {"FAT", FS_FAT16, 1},
                               {"FAT16", FS_FAT16, 1}, {"FAT32", FS_FAT32, 1}, {"EXFAT", FS_EXFAT, 1},
                               {"UDF", FS_UDF, 0}};

// Compares at most 31 characters, so the copy stays null-terminated. Without a match the type
// stays FS_UNKNOWN, as set by get_volume_information, and the analysis goes on.
void recognise_file_system(job_context* job, const char* name) {
  char upper[32] = {};
  for (size_t i = 0; i < 31 && job->volume.fs_name[i]; i++)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(job->volume.fs_name[i])));
  for (const fs_row& row : file_systems) {
    if (std::strcmp(upper, row.name) == 0) {
      job->fs_type = row.type;
      job->is_fat = row.is_fat;
      return;
    }
  }
  nvx_trace(0, "ERROR: %s: file system type is not recognized", name);
  nvx_trace(0, "ERROR: %s: type independent routines will be used to defragment it", name);
}

// Called back for the free regions; user_data is the job. It counts the region and adds its
// clusters to the processed total, so free space moves the progress on as well.
int process_free_region(nvx_free_region* region, void* user_data) {
  auto* job = static_cast<job_context*>(user_data);
  if (job->settings.dbgprint_level >= DBG_PARANOID)
    nvx_trace(0, "INFO:  %s: Free block start: %llu len: %llu", "process_free_region",
              static_cast<unsigned long long>(region->lcn), static_cast<unsigned long long>(region->length));
  paint_map_region(job, region->lcn, region->length, CELL_FREE, CELL_SYSTEM);
  job->progress.processed_clusters += region->length;
  job->free_regions_count++;
  return 0;
}

void trace_mft_row(const char* section, uint64_t start, uint64_t length) {
  nvx_trace(0, "INFO:  %s: %-12s: %-20llu: %-20llu", "get_mft_zones_layout", section,
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(length));
}

// The directory a directory-mode job walks ("\??\C:\dir"), from its first cut pattern; false
// when the job walks the whole volume.
bool directory_to_walk(job_context* job, wchar_t* path, size_t size) {
  const nvx_pattern_list& cut = job->settings.cut_filter;
  // NTFS jobs are turned away here even in directory mode, so scan_files reads the whole volume
  // for them.
  if (!(job->settings.job_flags & JOB_FLAG_DIRECTORY) || cut.count < 1 || job->fs_type == FS_NTFS) return false;
  const wchar_t* first = cut.array[0];
  // "C:\" and "C:\*" name the whole volume, so there is no single directory to walk.
  if (!first || std::wcslen(first) < 3 || first[3] == 0 || first[3] == L'*') return false;
  std::swprintf(path, size, L"\\??\\%ls", first);
  // Ends the text by force in case the pattern did not fit.
  path[size - 1] = 0;
  wchar_t* last = std::wcsrchr(path, L'\\');
  if (last) *last = 0;
  return std::wcslen(path) > 7;
}

}  // namespace

// Clears what an earlier pass left in the job before reading the volume, so a failure leaves no
// old lists or totals behind. The type is reset to unknown here because recognise_file_system
// writes it only on a match.
int get_volume_information(job_context* job) {
  const char* name = "get_volume_information";
  live_progress& p = job->progress;
  job->mft_zone_start = job->mft_zone_length = 0;
  std::memset(&job->volume, 0, sizeof job->volume);
  p.files = p.directories = p.compressed = p.fragmented = 0;
  p.fragments = p.total_space = p.free_space = p.mft_size = 0;
  p.clusters_to_process = p.processed_clusters = 0;
  job->fs_type = FS_UNKNOWN;
  job->is_fat = 0;
  rb_free_tree(job->fragmented_files_list, nullptr);
  job->fragmented_files_list = nullptr;
  nvx_free_filelist(job->filelist);
  job->filelist = nullptr;
  nvx_ring_destroy(&job->free_regions);

  if (nvx_get_volume_information(job->volume_letter, &job->volume) < 0) return -1;
  // A dirty volume ends the step with its own code, before any totals are published.
  if (job->volume.is_dirty) return DEFRAG_DIRTY;
  p.total_space = job->volume.total_bytes;
  p.free_space = job->volume.free_bytes;
  nvx_trace(0, "INFO:  %s: total clusters: %llu", name, static_cast<unsigned long long>(job->volume.total_clusters));
  nvx_trace(0, "INFO:  %s: cluster size: %llu", name, static_cast<unsigned long long>(job->volume.bytes_per_cluster));
  // With no clusters or a zero cluster size there is nothing to map, so this is refused before the
  // cluster map is reset.
  if (job->volume.total_clusters == 0 || job->volume.bytes_per_cluster == 0) {
    nvx_trace(0, "ERROR: %s: wrong volume geometry detected", name);
    return -1;
  }
  adjust_move_at_once_parameter(job);
  nvx_trace(0, "INFO:  %s: %s partition detected", name, job->volume.fs_name);
  recognise_file_system(job, name);
  p.clusters_to_process = job->volume.total_clusters;
  p.processed_clusters = 0;
  // A reference, so the change below is made in the job's own settings.
  uint64_t& threshold = job->settings.fragment_size_threshold;
  // A fragment takes at least one cluster, so a threshold of 4096 with 4096-byte clusters could
  // exclude nothing; equal counts as too small.
  if (threshold && threshold <= job->volume.bytes_per_cluster) {
    nvx_trace(0, "INFO:  %s: fragment size threshold is below the cluster size, so it will be ignored", name);
    threshold = kFragmentSizeNotSet;
  }
  reset_cluster_map(job);
  return 0;
}

int get_free_space_layout(job_context* job) {
  const char* name = "get_free_space_layout";
  job->free_regions = nvx_get_free_volume_regions(job->volume_letter, process_free_region, job);
  char size[32];
  nvx_bytes_to_hr(job->volume.free_bytes, 1, size, sizeof size);
  nvx_trace(0, "INFO:  %s: free space amount : %s", name, size);
  nvx_trace(0, "INFO:  %s: free regions count: %u", name, static_cast<unsigned>(job->free_regions_count));
  // A full disk is only logged. The function returns 0 in every case, and the analysis continues
  // without free regions.
  if (!job->free_regions || job->free_regions_count == 0)
    nvx_trace(0, "ERROR: %s: disk is full or some error has been encountered", name);
  return 0;
}

void get_mft_zones_layout(job_context* job) {
  if (job->fs_type != FS_NTFS) return;
  const char* name = "get_mft_zones_layout";
  const NTFS_VOLUME_DATA_BUFFER& data = job->volume.ntfs_data;
  uint64_t bpc = data.BytesPerCluster;
  uint64_t total = job->volume.total_clusters;
  nvx_trace(0, "INFO:  %s: %-12s: %-20s: %-20s", name, "mft section", "start", "length");
  // Only whole clusters count, so a partly filled last cluster is left out. A zero cluster size
  // gives 0 instead of a division by zero.
  uint64_t mft_clusters = bpc ? static_cast<uint64_t>(data.MftValidDataLength.QuadPart) / bpc : 0;
  trace_mft_row("mft", static_cast<uint64_t>(data.MftStartLcn.QuadPart), mft_clusters);
  job->progress.mft_size = mft_clusters * job->volume.bytes_per_cluster;
  nvx_trace(0, "INFO:  %s: mft size = %llu bytes", name, static_cast<unsigned long long>(job->progress.mft_size.load()));

  // A zone whose end lies below its start would make a length that wraps: such a zone is not used.
  uint64_t start = static_cast<uint64_t>(data.MftZoneStart.QuadPart);
  uint64_t end = static_cast<uint64_t>(data.MftZoneEnd.QuadPart);
  // The end cluster belongs to the zone, hence the + 1: start 50 and end 99 give 50 clusters.
  uint64_t length = end - start + 1;
  trace_mft_row("mft zone", start, length);
  // The zone must also end inside the volume: with 1000 clusters, 999 is the last valid end.
  if (start <= end && end < total) {
    paint_map_region(job, start, length, CELL_MFT_ZONE, -1);  // an overlay: nothing is taken away
    // Only for Windows versions numbered below 51 is the zone taken out of the free regions; later
    // ones keep it there.
    if (job->win_version < 51) job->free_regions = nvx_sub_volume_region(job->free_regions, start, length);
    job->mft_zone_start = start;
    job->mft_zone_length = length;
  }

  uint64_t mirror_length = 1;
  if (bpc) {
    // Four file records, rounded up to whole clusters: 4 x 1024 bytes take 1 cluster of 4096
    // bytes, or 8 of 512. The result is at least 1 and is only traced.
    uint64_t bytes = 4ull * data.BytesPerFileRecordSegment;
    mirror_length = (bytes + bpc - 1) / bpc;
    if (mirror_length == 0) mirror_length = 1;
  }
  trace_mft_row("mft mirror", static_cast<uint64_t>(data.Mft2StartLcn.QuadPart), mirror_length);
}

// Builds the file list by walking one directory or scanning the volume, then goes through it once
// to total the fragments, paint the map and fill the block tree.
int scan_files(job_context* job) {
  constexpr uint32_t kFlags = NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST | NVX_FTW_SKIP_RESIDENT_STREAMS;
  wchar_t directory[261];
  bool directory_mode = directory_to_walk(job, directory, 261);
  nvx_filelist_entry* list;
  if (directory_mode) {
    // Subdirectories are walked only when there is more than one cut pattern.
    uint32_t flags = kFlags | (job->settings.cut_filter.count > 1 ? NVX_FTW_WALK_SUBDIRS : 0);
    list = nvx_ftw(directory, flags, filter, on_file_scanned, scan_stop_check, job);
  } else {
    list = nvx_scan_disk(job->volume_letter, kFlags, filter, on_file_scanned, scan_stop_check, job);
  }
  job->filelist = list;
  // No list at all is an error unless the job was asked to stop.
  if (!list && !job_termination_check(job)) return -1;
  live_progress& p = job->progress;
  // Depends on the job flag, not on directory_mode, so a directory job that fell back to a volume
  // scan still has its files counted in this loop.
  bool counted_here = job->settings.job_flags & JOB_FLAG_DIRECTORY;
  if (nvx_filelist_entry* first = list) {
    // The list is circular: the loop ends on returning to the first entry, so it needs a list that
    // is not empty.
    nvx_filelist_entry* entry = first;
    do {
      if (counts_as_fragmented(entry)) {
        p.fragmented++;
        p.fragments += entry->disposition.fragments;
      } else {
        // A file not counted as fragmented adds one: a fragmented file in 3 pieces and a whole one
        // give 4 fragments and 1 fragmented file.
        p.fragments++;
      }
      if (counted_here && !(entry->engine_flags & EF_FILTERED_OUT)) count_file(entry, job);
      paint_file(job, entry, CELL_SYSTEM);
      // The block map is circular too and may be null. The tree is filled only if the job already
      // has one.
      if (nvx_extent* map = entry->disposition.blockmap; map && job->file_blocks_tree) {
        nvx_extent* extent = map;
        do {
          add_block_to_file_blocks_tree(job, entry, extent);
          extent = extent->next;
        } while (extent != map);
      }
      entry = entry->next;
    } while (entry != first);
  }
  dbg_print_file_counters(job);
  return 0;
}

// Returns 1 when the share of bad fragments reaches the threshold, else 0. With 25 bad out of 200
// the level is 12.5, so a threshold of 10 gives 1. No fragments count as level 0, which avoids
// dividing by zero.
int check_fragmentation_level(job_context* job) {
  const char* name = "check_fragmentation_level";
  uint64_t fragments = job->progress.fragments.load();
  double level = fragments ? static_cast<double>(job->progress.bad_fragments.load()) / static_cast<double>(fragments) * 100 : 0;
  double threshold = job->settings.fragmentation_threshold;
  // Whole hundredths let the trace print decimals with integer formats: 1250 appears as 12.50.
  uint32_t x = hundredths(level), t = hundredths(threshold);
  if (level < threshold) {
    nvx_trace(0, "INFO:  %s: fragmentation is below the threshold: %u.%02u%% < %u.%02u%%", name, x / 100, x % 100,
              t / 100, t % 100);
    return 0;
  }
  nvx_trace(0, "INFO:  %s: fragmentation is above the threshold: %u.%02u%% >= %u.%02u%%", name, x / 100, x % 100,
            t / 100, t % 100);
  return 1;
}

// UDF volumes may be analysed but not defragmented or optimised. For FAT systems there is only a
// note in the trace, and the job goes on.
int check_requested_action(job_context* job) {
  const char* name = "check_requested_action";
  if (job->job_kind != JK_ANALYZE && job->fs_type == FS_UDF) {
    nvx_trace(0, "ERROR: %s: cannot defragment/optimize UDF volumes,", name);
    nvx_trace(0, "ERROR: %s: because the file system driver does not support FSCTL_MOVE_FILE", name);
    return DEFRAG_UDF;
  }
  if (job->is_fat) nvx_trace(0, "INFO:  %s: FAT directories cannot be moved entirely", name);
  return 0;
}

int run_analysis(job_context* job) {
  nvx_trace_banner(0, 0, "INFO:  %s of %c: started", "analysis", job->volume_letter);
  job->progress_trigger.store(0);
  uint64_t start = nvx_xtime();
  job->progress.current_operation.store(OP_ANALYSIS);
  int result = get_volume_information(job);
  if (result < 0) return result;
  if (get_free_space_layout(job) < 0) return -1;
  get_mft_zones_layout(job);
  if (scan_files(job) < 0) return -1;
  redraw_well_known_locked_files(job);
  produce_list_of_fragmented_files(job);
  // The answer is not used here; the call only writes the level to the trace.
  check_fragmentation_level(job);
  // Checked last, so a UDF volume still gets its full analysis before a defragmentation job is
  // refused.
  result = check_requested_action(job);
  if (result < 0) return result;
  // Set only when every step passed; an early return leaves the earlier value.
  job->analysis_time = nvx_xtime() - start;
  trace_completion_time("analysis", start, job);
  return 0;
}
