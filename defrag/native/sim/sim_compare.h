#pragma once
// Test support: a file list of the native layer against what the simulator says it must hold.
#include <string>
#include <vector>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_free_regions.h"
#include "defrag/native/sim/sim_truth.h"

namespace kvsim {

std::vector<EntryTruth> listed_entries(nvx_filelist_entry* list);
// (LCN, length) of every region of a ring, in ring order.
std::vector<std::pair<uint64_t, uint64_t>> listed_regions(nvx_free_region* ring);
// "" when both hold the same entries (in any order) with the same names, paths, attributes,
// maps and counts; else a description of the first differences.
std::string compare_lists(const std::vector<EntryTruth>& expected, const std::vector<EntryTruth>& actual,
                          bool compare_ids);

}  // namespace kvsim
