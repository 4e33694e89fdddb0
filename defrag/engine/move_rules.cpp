#include "defrag/engine/move_rules.h"

#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_trace.h"

void adjust_move_at_once_parameter(job_context* job) {
  constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
  struct step {
    uint64_t capacity_below, bytes;
  };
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
  job->clusters_at_once = bpc && bytes / bpc ? bytes / bpc : 1;
  char size[32];
  nvx_bytes_to_hr(bytes, 0, size, sizeof size);
  nvx_trace(0, "INFO:  %s: the program will move %s (%llu clusters) at once", "adjust_move_at_once_parameter", size,
            static_cast<unsigned long long>(job->clusters_at_once));
}
