/*
 * Reads the processor time charged to this process, through GetProcessTimes on Windows and
 * getrusage elsewhere. The figures are running totals, so a caller times a step by subtracting two
 * readings.
 */
#include "bench/support/cpu_time.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace {

// FILETIME counts 100 ns ticks split over two 32-bit halves: 25,000,000 ticks give 2.5 s.
double seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

}  // namespace

double process_cpu_seconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  return seconds(kernel) + seconds(user);
}

double process_user_seconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  return seconds(user);
}
#else
#include <sys/resource.h>

namespace {

// Each rusage time is whole seconds plus microseconds: 2 s and 500000 us give 2.5.
double cpu_seconds(int who, bool with_system) {
  rusage usage{};
  getrusage(who, &usage);
  double seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  if (with_system)
    seconds += static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  return seconds;
}

}  // namespace

double process_cpu_seconds() { return cpu_seconds(RUSAGE_SELF, true); }
double process_user_seconds() { return cpu_seconds(RUSAGE_SELF, false); }
double children_cpu_seconds() { return cpu_seconds(RUSAGE_CHILDREN, true); }
#endif
