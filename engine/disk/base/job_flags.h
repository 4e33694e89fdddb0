#pragma once
// Stop requests of the recovery jobs: the stop functions set them, the job bodies clear them
// when they begin and poll them between steps.
#include <atomic>

extern std::atomic<int> search_stop_requested;
extern std::atomic<int> undelete_stop_requested;
extern std::atomic<int> image_stop_requested;
extern std::atomic<int> carving_stop_requested;
