/*
 * Judges each scanned file for a job and keeps the verdicts as bits in the entry's engine_flags.
 * The scan callbacks receive the job as user data: filter marks what the thresholds and patterns
 * leave out, and count_file feeds the totals and size classes. Whether a file can be opened is
 * found out later, on demand, by file_is_locked, which remembers its answer;
 * redraw_well_known_locked_files asks it early for names that are likely to be locked.
 */
#include "defrag/engine/file_checks.h"

#include <cwchar>

#include "defrag/engine/job_map.h"
#include "defrag/native/filelist/nvx_defrag_open.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr size_t kNativePrefixChars = 4;  // \??\ .

// Size in whole clusters: 3 clusters of 4096 bytes give 12288, however full the last one is.
uint64_t file_bytes(const nvx_filelist_entry* entry, const job_context* job) {
  return entry->disposition.clusters * job->volume.bytes_per_cluster;
}

const wchar_t* const locked_metafiles[] = {L"$Bitmap", L"$Extend\\$ObjId", L"$Extend\\$UsnJrnl", L"$LogFile",
                                           L"$MFT::$BITMAP", L"$Secure"};

}  // namespace

// Relies on the marks filter sets, so it means little before the entry has been filtered.
bool counts_as_fragmented(const nvx_filelist_entry* entry) {
  return entry->disposition.fragments > 1 && !(entry->engine_flags & EF_IGNORED);
}

int scan_stop_check(void* job) { return job_termination_check(static_cast<job_context*>(job)); }

void count_file(nvx_filelist_entry* entry, job_context* job) {
  live_progress& p = job->progress;
  p.files++;
  if (entry->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY) p.directories++;
  if (entry->attributes & NVX_FILE_ATTRIBUTE_COMPRESSED) p.compressed++;
  p.processed_clusters += entry->disposition.clusters;
  uint64_t bytes = file_bytes(entry, job);
  // Tested from the largest class down, so the first match wins and a bound belongs to the class
  // above it: 0x2800 is 10240 bytes, which is small, while 10239 is tiny.
  if (bytes >= 0x8000000)
    job->giant_files++;
  else if (bytes >= 0x1000000)
    job->huge_files++;
  else if (bytes >= 0x100000)
    job->big_files++;
  else if (bytes >= 0x19000)
    job->average_files++;
  else if (bytes >= 0x2800)
    job->small_files++;
  else
    job->tiny_files++;
}

void on_file_scanned(nvx_filelist_entry* entry, void* user_data) {
  auto* job = static_cast<job_context*>(user_data);
  // In directory mode nothing is counted here; filter itself counts the entries without fragments
  // that pass the patterns.
  if (!(job->settings.job_flags & JOB_FLAG_DIRECTORY)) count_file(entry, job);
}

int over_file_size_threshold(nvx_filelist_entry* entry, job_context* job) {
  // Cleared first so that checking again under another threshold leaves no stale mark.
  entry->engine_flags &= ~EF_OVER_LIMIT;
  if (file_bytes(entry, job) <= job->settings.file_size_threshold) return 0;
  entry->engine_flags |= EF_OVER_LIMIT;
  return 1;
}

int below_fragments_threshold(job_context* job, nvx_filelist_entry* entry) {
  uint64_t threshold = job->settings.fragments_threshold;
  // A threshold of 0 turns the check off; a file with exactly the threshold's count is kept.
  return threshold && entry->disposition.fragments < threshold ? 1 : 0;
}

// Joins extents that touch on the volume into runs and answers 1 when no run is below the
// threshold. With 4096-byte clusters and a threshold of 8192, lengths 1 at LCN 10, 1 at 11 and 2
// at 20 form two runs of 8192 bytes: 1. Lengths 2 at LCN 10 and 1 at 20 end in a run of 4096: 0.
int has_only_large_fragments(nvx_filelist_entry* entry, job_context* job) {
  const job_settings& s = job->settings;
  nvx_extent* first = entry->disposition.blockmap;
  if (s.fragment_size_threshold == kFragmentSizeNotSet || s.partial_defrag || !first) return 0;
  uint64_t bpc = job->volume.bytes_per_cluster;
  uint64_t clusters = first->length;
  for (nvx_extent* e = first->next; e != first; e = e->next) {
    if (e->lcn == e->prev->lcn + e->prev->length) {
      clusters += e->length;
      continue;
    }
    if (clusters * bpc < s.fragment_size_threshold) return 0;
    clusters = e->length;
  }
  // The last run has no break after it to trigger the check in the loop, so it is checked here.
  return clusters * bpc < s.fragment_size_threshold ? 0 : 1;
}

// Exclusion is asked first and wins over the other two. The cut and include filters must each
// match if they hold patterns; an empty filter restricts nothing.
int rejected_by_patterns(nvx_filelist_entry* entry, job_context* job) {
  const job_settings& s = job->settings;
  // Patterns see "C:\dir\a.dat" without the native prefix; a shorter path is rejected, as skipping
  // the prefix would step past its end.
  if (!entry->path || std::wcslen(entry->path) < kNativePrefixChars) return 1;
  const wchar_t* text = entry->path + kNativePrefixChars;
  if (s.ex_filter.count && nvx_patmatch(text, &s.ex_filter)) return 1;
  if (s.cut_filter.count && !nvx_patmatch(text, &s.cut_filter)) return 1;
  if (!s.in_filter.count) return 0;
  return nvx_patmatch(text, &s.in_filter) ? 0 : 1;
}

// Answers 1 just for an entry without a path. Files that are left out still answer 0 and are told
// apart by their marks.
int filter(nvx_filelist_entry* entry, void* user_data) {
  auto* job = static_cast<job_context*>(user_data);
  const char* name = "filter";
  if (!entry->path || !entry->path[0]) {
    entry->engine_flags |= EF_IGNORED;
    return 1;
  }
  bool directory_mode = job->settings.job_flags & JOB_FLAG_DIRECTORY;
  if (entry->disposition.fragments == 0 && !directory_mode) return 0;
  size_t length = std::wcslen(entry->path);
  if (length >= 2 && entry->path[length - 2] == L'\\' && entry->path[length - 1] == L'.') {
    nvx_trace(0, "INFO:  %s: root directory detected, its trailing dot will be removed", name);
    entry->path[length - 1] = 0;
  }
  if (entry->disposition.fragments == 0) {
    if (!rejected_by_patterns(entry, job)) count_file(entry, job);
    return 0;
  }
  if (entry->attributes & NVX_FILE_ATTRIBUTE_SPARSE) nvx_trace(0, "DEBUG: %s: sparse file found: %ls", name, entry->path);
  if (entry->attributes & NVX_FILE_ATTRIBUTE_REPARSE_POINT)
    nvx_trace(0, "DEBUG: %s: reparse point found: %ls", name, entry->path);
  if (!entry->disposition.blockmap) {
    entry->engine_flags |= EF_IGNORED;
    return 0;
  }
  // exclusion_flags also changes EF_OVER_LIMIT on the entry itself. C++17 evaluates the right side
  // of |= before reading the left, so that change survives.
  entry->engine_flags |= exclusion_flags(entry, job);
  return 0;
}

uint32_t exclusion_flags(nvx_filelist_entry* entry, job_context* job) {
  // Stops at the first hit: a temporary file never has its size checked, and a file caught here
  // does not get EF_FILTERED_OUT.
  if ((entry->attributes & NVX_FILE_ATTRIBUTE_TEMPORARY) || over_file_size_threshold(entry, job) ||
      below_fragments_threshold(job, entry) || has_only_large_fragments(entry, job))
    return EF_IGNORED;
  return rejected_by_patterns(entry, job) ? EF_IGNORED | EF_FILTERED_OUT : 0;
}

// Neither bit set means not tried yet. Once one is set the answer stays, even if the file is
// opened or closed elsewhere afterwards.
int file_is_locked(nvx_filelist_entry* entry, job_context* job) {
  if (entry->engine_flags & EF_NOT_LOCKED) return 0;
  if (entry->engine_flags & EF_LOCKED) return 1;
  HANDLE handle = nullptr;
  // The open is just a trial; the handle is closed at once and not kept for the move.
  if (NT_SUCCESS(nvx_defrag_fopen(entry, &handle, DEFRAG_OPEN_MOVE))) {
    nvx_io().close(handle);
    entry->engine_flags |= EF_NOT_LOCKED;
    return 0;
  }
  // Worked out before EF_LOCKED is set, so it is the colour of the file as not yet locked.
  int colour = file_is_mft(entry, job) ? CELL_MFT : file_cell_colour(entry);
  entry->engine_flags |= EF_LOCKED;
  paint_file(job, entry, colour);
  return 1;
}

int is_well_known_locked_name(const nvx_filelist_entry* entry) {
  const wchar_t* path = entry->path;
  if (path && std::wcslen(path) >= 9 && path[7] == L'$') {
    for (const wchar_t* name : locked_metafiles)
      if (nvx_wcsistr(path, name)) return 1;
  }
  if (entry->name && (nvx_wcsistr(entry->name, L"pagefile.sys") || nvx_wcsistr(entry->name, L"hiberfil.sys")))
    return 1;
  return 0;
}

void redraw_well_known_locked_files(job_context* job) {
  const char* name = "redraw_well_known_locked_files";
  nvx_trace_banner(0, 0, "INFO:  search for well known locked files...");
  uint64_t start = nvx_xtime();
  uint64_t locked = 0;
  if (nvx_filelist_entry* first = job->filelist) {
    nvx_filelist_entry* entry = first;
    do {
      if (entry->disposition.blockmap && is_well_known_locked_name(entry)) {
        // The name is only a hint; the trial open decides. Its side effects, the remembered answer
        // and the repainting, are what this pass is for.
        if (file_is_locked(entry, job)) {
          nvx_trace(0, "INFO:  %s: true detection:  %ls", name, entry->path);
          locked++;
        } else {
          nvx_trace(0, "INFO:  %s: false detection: %ls", name, entry->path);
        }
      }
      entry = entry->next;
    } while (entry != first);
  }
  nvx_trace(0, "INFO:  %s: %llu locked files found", name, static_cast<unsigned long long>(locked));
  nvx_trace_banner(0, 0, "INFO:  well known locked files search completed in %llu ms",
                   static_cast<unsigned long long>(nvx_xtime() - start));
}
