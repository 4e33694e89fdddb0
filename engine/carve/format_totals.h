#pragma once
// The closing summary of a carving run: files kept and found per format, most kept first.
#include "engine/formats/file_recovery.h"

// Negative when a comes first: the larger `recovered` first.
int compare_tally_by_recovered(const format_tally* a, const format_tally* b);
// Logs "EXT: kept/found recovered" per format that found something, then the total kept.
void log_format_totals(const format_tally* tallies);
