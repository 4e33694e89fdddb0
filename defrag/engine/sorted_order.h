#pragma once
// A volume optimised before: the files that already lie in sorted order stay where they are,
// and the others only move into room between their neighbours in that order.
#include "defrag/engine/job_records.h"

struct rb_tree;

// When the files in sorted order hold at least half of the clusters still to place, the volume
// has been optimised before: those files stay where they are, and each other file moves, whole,
// only into a free region between its neighbours among them (the first that holds it). True
// when the volume was handled so; false leaves it to the passes and moves nothing.
bool mend_sorted_order(job_context* job, rb_tree* tree);
