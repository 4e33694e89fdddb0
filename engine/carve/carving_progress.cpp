/*
 * Turns a pass's byte offset into a fixed sequence of window messages: percent, position text,
 * files kept, then elapsed and estimated time where they make sense. All texts share one stack
 * buffer, so a receiver must use a text before its message call returns.
 */
#include "engine/carve/carving_progress.h"

#include "engine/carve/carving_run.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/base/text_util.h"

namespace {

constexpr std::size_t TEXT_SIZE = 1024;

void send_text(job_window window, unsigned code, const char* text) {
  send_job_message(window, WM_CARVE_PROGRESS, code, reinterpret_cast<std::intptr_t>(text));
}

}  // namespace

// Splits seconds without wrapping the hours: 3725 becomes 1:02:05. The value must not be negative,
// as it is converted to unsigned.
void format_elapsed_time(char* text, s64 seconds, bool line_end) {
  const u64 s = static_cast<u64>(seconds);
  format_text(text, TEXT_SIZE, line_end ? "Elapsed time %u:%02u:%02u\n" : "Elapsed time %u:%02u:%02u",
              static_cast<unsigned>(s / 3600), static_cast<unsigned>((s / 60) % 60), static_cast<unsigned>(s % 60));
}

int report_progress(u32 pass, const carving_run* run, u64 offset, s64 now, job_window window) {
  const u64 sector = run->disk->sector_size;
  const u64 start = run->partition->part_offset;
  const u64 size = run->partition->part_size;
  // An offset before the partition counts as 0; the unsigned subtraction would otherwise wrap to a
  // huge number.
  const u64 done_sectors = offset > start ? (offset - start) / sector : 0;
  char text[TEXT_SIZE];
  u64 percent = 0;
  if (is_brute_force_status(run->status)) {
    format_text(text, sizeof text, "Bruteforce %10lu sectors remaining (test %u), ",
                static_cast<unsigned long>(done_sectors), static_cast<unsigned>(pass));
  } else {
    format_text(text, sizeof text, "Pass %u - Reading sector %10llu/%llu, ", static_cast<unsigned>(pass),
                static_cast<unsigned long long>(done_sectors), static_cast<unsigned long long>(size / sector));
    // A partition smaller than one sector has no meaningful fraction: report 0.
    if (size / sector != 0) percent = done_sectors * 100 / (size / sector);
  }
  send_job_message(window, WM_CARVE_PROGRESS, CARVE_PERCENT, static_cast<std::intptr_t>(percent));
  send_text(window, CARVE_POSITION, text);
  send_job_message(window, WM_CARVE_PROGRESS, CARVE_FILES_FOUND, static_cast<std::intptr_t>(run->files_saved));
  // Within the starting second no time has passed, so neither time is sent.
  if (now > run->start_time) {
    const s64 elapsed = now - run->start_time;
    format_elapsed_time(text, elapsed, false);
    send_text(window, CARVE_ELAPSED, text);
    if (offset > start && !is_brute_force_status(run->status)) {
      const u64 last = start + size - 1;
      // Scales the elapsed time by bytes left over bytes done: 383999 * 3725 / 128000 gives 11174
      // seconds, or 3:06:14. The check above keeps the divisor from being zero.
      const u64 remaining = offset < last ? (last - offset) * static_cast<u64>(elapsed) / (offset - start) : 0;
      format_text(text, sizeof text, "Estimated time to completion %u:%02u:%02u\n",
                  static_cast<unsigned>(remaining / 3600), static_cast<unsigned>((remaining / 60) % 60),
                  static_cast<unsigned>(remaining % 60));
      send_text(window, CARVE_ESTIMATE, text);
    }
  }
  return 0;
}
