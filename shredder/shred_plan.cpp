/*
 * Splits a file's size into the views it is overwritten through and turns it into a short size
 * text, with no system calls.
 */
#include "shredder/shred_plan.h"

#include <algorithm>
#include <cstdio>

std::vector<ShredWindow> PlanShredWindows(uint64_t size, uint64_t window_bytes) {
  std::vector<ShredWindow> windows;
  if (window_bytes == 0) return windows;
  for (uint64_t offset = 0; offset < size; offset += window_bytes) {
    // The last view takes what is left: size 10 with window 4 gives {0, 4}, {4, 4}, {8, 2}.
    windows.push_back({offset, std::min(window_bytes, size - offset)});
  }
  return windows;
}

std::string FormatFileSize(uint64_t size) {
  struct Unit {
    uint64_t up_to, divisor;
    const char* name;
  } static const units[] = {{1024, 1, "B"},
                            {1ull << 20, 1024, "KB"},
                            {1ull << 30, 1ull << 20, "MB"},
                            {1ull << 40, 1ull << 30, "GB"}};
  for (const Unit& unit : units) {
    // The inclusive limits keep the quotient at 1024 or less, so it fits an int. Division
    // truncates: 1536 bytes read "1 KB".
    if (size <= unit.up_to) {
      char text[64];
      std::snprintf(text, sizeof(text), "%d %s", int(size / unit.divisor), unit.name);
      return text;
    }
  }
  return std::string();
}
