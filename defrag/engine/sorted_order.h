#pragma once
// A volume optimised before: the files that already lie in sorted order stay where they are,
// and the others only move into room between their neighbours in that order.
#include <vector>

#include "defrag/engine/job_records.h"

struct rb_tree;

// Of the files of the sorted tree still to place or cut off by the quick optimisation that lie
// in one piece, the set whose places rise along the sorted order and that holds the most
// clusters, in sorted order.
std::vector<nvx_filelist_entry*> files_in_sorted_order(rb_tree* tree, job_context* job);
// When the files in sorted order hold at least half of the clusters still to place, the volume
// has been optimised before: those files stay where they are, and each other file moves, whole,
// only into a free region between its neighbours among them (the first that holds it). True
// when the volume was handled so; false leaves it to the passes and moves nothing.
bool mend_sorted_order(job_context* job, rb_tree* tree);
