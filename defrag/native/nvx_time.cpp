/*
 * Reads the local date and time, derives a millisecond clock from the performance counter, and
 * converts intervals between texts and seconds. Both local time functions share one helper, and
 * only nvx_get_local_time stores and traces a failure. Parser and formatter use the same unit
 * lengths, so a formatted interval parses back to the same number of seconds.
 */
#include "defrag/native/nvx_time.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_trace.h"

namespace {

// local_time casts one record to the other, so their sizes must agree.
static_assert(sizeof(nvx_time_fields) == sizeof(nt_time_fields), "nvx_time_fields has the native layout");

constexpr uint64_t kYear = 30758400;  // 356 days
constexpr uint64_t kDay = 86400;
constexpr uint64_t kHour = 3600;
constexpr uint64_t kMinute = 60;
constexpr size_t kMaxIntervalDigits = 127;

// Only the first failure of the clock is reported; any thread may be first.
std::atomic<int> xtime_failure_reported{0};

// Callers preset conversion_failed to false; it turns true only when the second call fails, which
// lets nvx_get_local_time name the call that went wrong.
NTSTATUS local_time(nvx_time_fields* time, bool* conversion_failed) {
  LARGE_INTEGER system_time, local;
  NTSTATUS status = NtQuerySystemTime(&system_time);
  if (!NT_SUCCESS(status)) return status;
  status = RtlSystemTimeToLocalTime(&system_time, &local);
  if (!NT_SUCCESS(status)) {
    *conversion_failed = true;
    return status;
  }
  RtlTimeToTimeFields(&local, reinterpret_cast<nt_time_fields*>(time));
  return STATUS_SUCCESS;
}

// 0 marks a character that is no unit, which cannot be confused with a real one because the
// smallest unit is 1.
uint64_t unit_seconds(char c) {
  switch (c) {
    case 'y': case 'Y': return kYear;
    case 'd': case 'D': return kDay;
    case 'h': case 'H': return kHour;
    case 'm': case 'M': return kMinute;
    case 's': case 'S': return 1;
    default: return 0;
  }
}

}  // namespace

int read_local_time(nvx_time_fields* time) {
  bool conversion_failed = false;
  return NT_SUCCESS(local_time(time, &conversion_failed)) ? 0 : -1;
}

int nvx_get_local_time(nvx_time_fields* time) {
  if (!time) return -1;
  bool conversion_failed = false;
  NTSTATUS status = local_time(time, &conversion_failed);
  if (NT_SUCCESS(status)) return 0;
  nvx_set_last_status(status);
  if (conversion_failed)
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: RtlSystemTimeToLocalTime failed", "nvx_get_local_time");
  else
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: NtQuerySystemTime failed", "nvx_get_local_time");
  return -1;
}

uint64_t nvx_xtime() {
  LARGE_INTEGER counter, frequency;
  NTSTATUS status = NtQueryPerformanceCounter(&counter, &frequency);
  if (!NT_SUCCESS(status)) {
    // exchange returns the old value, so of several threads failing together just one sees 0 and
    // traces. The missing timer below shares the flag, so the two cases give one line between
    // them.
    if (!xtime_failure_reported.exchange(1))
      nvx_trace(0, "ERROR: %s: NtQueryPerformanceCounter failed: %lx", "nvx_xtime", static_cast<unsigned long>(status));
    return 0;
  }
  if (frequency.QuadPart == 0) {
    if (!xtime_failure_reported.exchange(1))
      nvx_trace(0, "ERROR: %s: your hardware has no support for high resolution timer", "nvx_xtime");
    return 0;
  }
  uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
  uint64_t per_second = static_cast<uint64_t>(frequency.QuadPart);
  // Multiplying first keeps the milliseconds: 15000000 ticks at 10000000 per second give 1500.
  // Above UINT64_MAX / 1000 ticks the product would overflow, so the division comes first and the
  // result moves in whole seconds.
  if (ticks <= UINT64_MAX / 1000) return ticks * 1000 / per_second;
  return ticks / per_second * 1000;
}

// Digits gather into a number that the next unit letter ends; everything else is skipped.
// A number longer than its buffer keeps its first digits and counts the rest as lost.
uint64_t nvx_parse_interval(const char* text) {
  if (!text) return 0;
  char number[kMaxIntervalDigits + 1];
  size_t digits = 0;
  uint64_t total = 0;
  for (; *text; text++) {
    char c = *text;
    if (c >= '0' && c <= '9') {
      if (digits < kMaxIntervalDigits) number[digits++] = c;
      continue;
    }
    uint64_t unit = unit_seconds(c);
    // Skipped characters leave the digits gathered so far in place, so "1 5s" is 15 seconds.
    if (!unit) continue;
    number[digits] = 0;
    uint64_t value = 0;
    for (size_t i = 0; i < digits; i++) {
      // The largest value that can take any further digit, up to 9, without overflow; beyond it
      // the number is held at the maximum.
      if (value > (UINT64_MAX - 9) / 10) {
        value = UINT64_MAX;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(number[i] - '0');
    }
    // Product and sum stop at UINT64_MAX too, so a huge interval never wraps round to a short one.
    uint64_t seconds = (value > UINT64_MAX / unit) ? UINT64_MAX : value * unit;
    total = (total > UINT64_MAX - seconds) ? UINT64_MAX : total + seconds;
    digits = 0;
  }
  // Digits without a unit after them are dropped: "1h 30" gives 3600.
  return total;
}

// Each remainder passes to the next smaller unit: 93784 seconds become "0y 1d 2h 3m 4s", and 14 is
// returned. The buffer must hold 32 bytes.
int nvx_format_interval(uint32_t seconds, char* buffer) {
  if (!buffer) return 0;
  uint32_t years = static_cast<uint32_t>(seconds / kYear);
  uint32_t rest = static_cast<uint32_t>(seconds % kYear);
  uint32_t days = static_cast<uint32_t>(rest / kDay);
  rest %= kDay;
  uint32_t hours = static_cast<uint32_t>(rest / kHour);
  rest %= kHour;
  uint32_t minutes = static_cast<uint32_t>(rest / kMinute);
  rest %= kMinute;
  int n = std::snprintf(buffer, 32, "%uy %ud %uh %um %us", years, days, hours, minutes, rest);
  if (n < 0) return 0;
  // snprintf returns the length it wanted, so the result is capped at the 31 characters that can
  // be stored.
  return n < 32 ? n : 31;
}
