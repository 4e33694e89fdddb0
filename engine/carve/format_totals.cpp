/*
 * Sorts a copy of the caller's tallies, so their order in the caller's array stays as it was, and
 * logs them. The array has to end with an entry whose descriptor is null.
 */
#include "engine/carve/format_totals.h"

#include <algorithm>
#include <vector>

#include "engine/disk/base/engine_log.h"

int compare_tally_by_recovered(const format_tally* a, const format_tally* b) {
  if (a->recovered == b->recovered) return 0;
  return a->recovered > b->recovered ? -1 : 1;
}

void log_format_totals(const format_tally* tallies) {
  std::vector<format_tally> rows;
  for (const format_tally* tally = tallies; tally->descriptor != nullptr; ++tally) rows.push_back(*tally);
  // A stable sort keeps formats with equal counts in the order of the table.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const format_tally& a, const format_tally& b) { return compare_tally_by_recovered(&a, &b) < 0; });
  unsigned long long total = 0;
  for (const format_tally& row : rows) {
    // Widening before the addition keeps two large 32-bit counts from wrapping.
    const unsigned long long found = u64{row.recovered} + row.not_recovered;
    if (found == 0) continue;
    const char* extension = row.descriptor->extension != nullptr ? row.descriptor->extension : "";
    engine_log_info("%s: %u/%llu recovered\n", extension, row.recovered, found);
    total += row.recovered;
  }
  engine_log_info(total >= 2 ? "Total: %llu files found\n\n" : "Total: %llu file found\n\n", total);
}
