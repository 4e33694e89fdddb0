/*
 * Pins the exact wording, padding and numbers that the progress texts and the taskbar share
 * produce. Records are built in memory and passed straight to the functions, so no engine, window
 * or thread takes part. The tables hold one case per row, and each failure message carries the
 * row's expected text or its queue position.
 */
#include "defrag/module/jobs/job_texts.h"

#include <gtest/gtest.h>

namespace {

// Fields not named here stay zero, so a case shows just what its text depends on.
job_progress Progress(int32_t status, int32_t operation, double percentage, uint32_t passes = 0,
                      uint64_t moves = 0) {
  job_progress p = {};
  p.completion_status = status;
  p.current_operation = operation;
  p.percentage = percentage;
  p.pass_number = passes;
  p.total_moves = moves;
  return p;
}

// The same status gives different texts depending on the stopped flag: status -1 reads as a
// failure when not stopped, but as plain progress when stopped. The analysis rows with a
// defragment kind check that the running operation decides before the kind does.
TEST(VolumeStatusText, RunningStoppedFinishedAndFailed) {
  struct Case {
    int32_t kind;
    bool stopped;
    job_progress progress;
    const char* text;
  } const cases[] = {
      {JK_ANALYZE, true, Progress(1, OP_ANALYSIS, 45.5), "45.50% analyzed"},
      {JK_ANALYZE, false, Progress(0, OP_ANALYSIS, 5), " 5.00% analyzed"},
      {JK_DEFRAGMENT, false, Progress(0, OP_ANALYSIS, 99.99), "99.99% analyzed"},
      {JK_ANALYZE, false, Progress(1, OP_ANALYSIS, 100), "Analyzed"},
      {JK_DEFRAGMENT, false, Progress(1, OP_DEFRAGMENTATION, 100, 3), "Defragmented, in 3 passes"},
      {JK_FULL_OPTIMIZE, false, Progress(1, OP_OPTIMIZATION, 100, 2, 77), "Optimized, in 2 passes, 77 moves total"},
      {JK_MFT_OPTIMIZE, false, Progress(1, OP_OPTIMIZATION, 100, 1, 0), "Optimized, in 1 passes, 0 moves total"},
      {JK_DEFRAGMENT, false, Progress(0, OP_DEFRAGMENTATION, 12.345, 2), "12.35 % defragmented, pass 2"},
      {JK_QUICK_OPTIMIZE, true, Progress(-1, OP_OPTIMIZATION, 50, 4, 9), "50.00 % optimized, pass 4, 9 moves total"},
      // A failed job is no success.
      {JK_ANALYZE, false, Progress(-1, OP_ANALYSIS, 10), "Failed, error -1"},
      {JK_DEFRAGMENT, false, Progress(-12, OP_DEFRAGMENTATION, 60, 3), "Failed, error -12"},
      {JK_FULL_OPTIMIZE, false, Progress(-4, OP_OPTIMIZATION, 60, 3, 5), "Failed, error -4"},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeStatusText(c.kind, c.stopped, c.progress), c.text) << c.text;
}

// One record is changed step by step, so each check builds on the fields set before it.
TEST(JobTexts, FragmentationTitleAndStatistics) {
  job_progress p = Progress(0, OP_OPTIMIZATION, 7.5);
  p.fragmentation = 3.14159;
  EXPECT_EQ(FragmentationText(p), " 3.14 %");
  EXPECT_EQ(JobTitle('c', p), L"C:  O   7.50 %");
  p.current_operation = OP_ANALYSIS;
  p.percentage = 100;
  EXPECT_EQ(JobTitle('D', p), L"D:  A 100.00 %");
  p.current_operation = OP_DEFRAGMENTATION;
  // Index 4 is the operation letter: drive letter, colon and two spaces come first.
  EXPECT_EQ(JobTitle('e', p)[4], L'D');
  // An operation value that is neither analysis nor defragmentation falls through to O.
  p.current_operation = 7;
  EXPECT_EQ(JobTitle('e', p)[4], L'O');

  p.directories = 12;
  p.files = 345;
  p.fragmented = 6;
  p.compressed = 0;
  p.mft_size = 262144;
  const auto texts = StatisticTexts(p);
  const StatisticText expected[] = {{13621, L"12 Folders"}, {13623, L"345 Files"}, {13625, L"6 Fragmented"},
                                    {13627, L"0 Compressed"}, {13629, L"262144B MFT"}};
  // Order matters as well as content, since items are compared by position.
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].item, expected[i].item);
    EXPECT_EQ(texts[i].text, expected[i].text);
  }
}

// The third volume of three with nothing processed gives 300 / 3 * 2 + 0 = 200 of 300. Zero
// clusters to process must give 0 of 1, not a zero total, and the row of largest 64-bit values
// must come through without wrapping.
TEST(TaskbarShare, ShareOfTheQueue) {
  struct Case {
    uint32_t done, count;
    uint64_t to_process, processed, completed, total;
  } const cases[] = {
      {1, 2, 1000, 500, 750, 1000},
      {0, 1, 0, 0, 0, 1},
      {0, 1, 1000, 1000, 1000, 1000},
      {2, 3, 300, 0, 200, 300},
      {0, 1, ~0ull, ~0ull, ~0ull, ~0ull},
  };
  for (const Case& c : cases) {
    job_progress p = {};
    p.clusters_to_process = c.to_process;
    p.processed_clusters = c.processed;
    EXPECT_EQ(TaskbarShare(c.done, c.count, p), std::make_pair(c.completed, c.total)) << c.done << "/" << c.count;
  }
}

}  // namespace
