#pragma once
// One row per job kind on a volume: its time, the clusters it moved against the fewest that
// could make the same layout, its requests, and the fragmentation before and after.
#include <functional>
#include <memory>
#include <string>

#include "defrag/native/sim/sim_volume.h"

// `make` gives a fresh copy of the volume for every kind; `label` names it in the rows; `kinds`
// lists the kinds to run by their row names, separated by commas ("" runs every kind).
void job_kind_rows(const char* label, const std::string& kinds,
                   const std::function<std::unique_ptr<kvsim::Volume>()>& make);

// With `on`, each defragmentation row also splits its moves beyond the independent bound by
// cause and by file size (off by default).
void show_excess_breakdown(bool on);
