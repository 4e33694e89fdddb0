/*
 * Decides which files may be moved and how many clusters one move request carries. The request
 * size follows from the device capacity and the cluster size and is stored in the job. The verdict
 * on a file is worked out from its flags, its cluster map and two lists of path patterns, then
 * stored in the file's flags, so that later calls answer without matching the path again.
 */
#include "defrag/engine/move_rules.h"

#include "defrag/native/nvx_pattern.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_trace.h"

void adjust_move_at_once_parameter(job_context* job) {
  constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
  struct step {
    uint64_t capacity_below, bytes;
  };
  // Ascending order matters, as the first limit above the capacity wins. Limits are exclusive:
  // exactly 20 GiB takes 4 MiB, not 256 KiB.
  static const step steps[] = {{20 * GiB, 256 * KiB}, {100 * GiB, 4 * MiB}, {250 * GiB, 8 * MiB},
                               {TiB, 16 * MiB},       {2 * TiB, 32 * MiB}};
  uint64_t capacity = job->volume.device_capacity;
  uint64_t bytes = capacity ? 64 * MiB : 256 * KiB;
  for (const step& s : steps) {
    if (capacity && capacity < s.capacity_below) {
      bytes = s.bytes;
      break;
    }
  }
  uint64_t bpc = job->volume.bytes_per_cluster;
  // Never 0, even when the cluster size is unknown or larger than the chosen bytes: 256 KiB over 2
  // MiB clusters gives 1.
  job->clusters_at_once = bpc && bytes / bpc ? bytes / bpc : 1;
  char size[32];
  nvx_bytes_to_hr(bytes, 0, size, sizeof size);
  nvx_trace(0, "INFO:  %s: the program will move %s (%llu clusters) at once", "adjust_move_at_once_parameter", size,
            static_cast<unsigned long long>(job->clusters_at_once));
}

namespace {

// The colon ties these names to the root of a drive, while the boot patterns below match in any
// folder.
const wchar_t* const essential_dos_files[] = {L"*:\\io.sys", L"*:\\msdos.sys", L"*:\\ibmbio.com", L"*:\\ibmdos.com",
                                              L"*:\\drbios.sys"};
const wchar_t* const essential_boot_files[] = {L"*\\safeboot.fs", L"*\\Gobackio.bin", L"*\\PGPWDE0*",
                                               L"*\\bootwiz*",    L"*\\BootAuth?.sys", L"*\\$dcsys$",
                                               L"*\\bootstat.dat", L"*\\bootsqm.dat"};

template <size_t N>
bool matches_any(const wchar_t* path, const wchar_t* const (&patterns)[N]) {
  if (!path) return false;
  for (const wchar_t* pattern : patterns)
    if (nvx_wildcard_match(path, pattern, NVX_PATTERN_IGNORE_CASE)) return true;
  return false;
}

}  // namespace

int can_move(nvx_filelist_entry* file, job_context* job) {
  uint32_t& flags = file->engine_flags;
  if (flags & (EF_OPTIMIZED | EF_ALREADY_PROCESSED)) return 0;
  nvx_extent* map = file->disposition.blockmap;
  if (!map || (flags & EF_LOCKED)) return 0;
  // A map without clusters is marked improper, whereas a file with no map at all was turned down
  // above without a new flag.
  if (file->disposition.clusters == 0 || (map->next == map && map->length == 0)) {
    flags |= EF_IMPROPER_STATE;
    return 0;
  }
  if (flags & (EF_IMPROPER_STATE | EF_MOVING_FAILED)) return 0;
  // Comes after the locked, improper and failed checks, so a problem met later overrides an
  // earlier yes.
  if (flags & EF_MOVABLE) return 1;
  if (flags & EF_ESSENTIAL) return 0;
  // A fragmented DOS file passes this check and may be moved.
  if (job->is_fat && file->disposition.fragments <= 1 && matches_any(file->path, essential_dos_files)) {
    nvx_trace(0, "INFO:  %s: essential dos file detected: %ls", "can_move", file->path);
    flags |= EF_ESSENTIAL;
    return 0;
  }
  if (matches_any(file->path, essential_boot_files)) {
    nvx_trace(0, "INFO:  %s: essential boot file detected: %ls", "can_move", file->path);
    flags |= EF_ESSENTIAL;
    return 0;
  }
  flags |= EF_MOVABLE;
  return 1;
}
