/*
 * Defines the jobs' shared stop flags, all 0 at program start.
 */
#include "engine/disk/base/job_flags.h"

std::atomic<int> search_stop_requested{0};
std::atomic<int> undelete_stop_requested{0};
std::atomic<int> image_stop_requested{0};
std::atomic<int> carving_stop_requested{0};
