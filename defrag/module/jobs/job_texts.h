#pragma once
// What the defragmenter page shows of a job's progress: the row's status and fragmentation
// texts, the statistics, the title sent to the view and the taskbar's share.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "defrag/engine/module_records.h"

// Cell 1 of a volume's row. A finished job that failed says so with its code.
std::string VolumeStatusText(int32_t kind, bool stopped, const job_progress& progress);
// Cell 2: "%5.2lf %%" of the fragmentation.
std::string FragmentationText(const job_progress& progress);
// "C:  O   7.50 %": the letter, the operation (A, D or O) and the percentage.
std::wstring JobTitle(char letter, const job_progress& progress);

struct StatisticText {
  int item;
  std::wstring text;
};
std::array<StatisticText, 5> StatisticTexts(const job_progress& progress);

// The taskbar's (completed, total) for a report of the (done + 1)-th of `count` volumes.
std::pair<uint64_t, uint64_t> TaskbarShare(uint32_t done, uint32_t count, const job_progress& progress);
