/*
 * Checks which progress messages are sent, in which order and with what text, by calling
 * report_progress with chosen offsets and times. A message log stands in for the window, and the
 * fixture supplies the run, the disk and the partition.
 */
#include "engine/carve/carving_progress.h"

#include <gtest/gtest.h>

#include "engine/carve/carving_test_support.h"

using carvetest::MessageLog;
using carvetest::RunFixture;

TEST(ReportProgress, SendsPercentPositionFilesElapsedAndEstimate) {
  // With 1000 sectors, sector 250 gives 25 percent.
  RunFixture fx(std::vector<std::uint8_t>(1000 * 512, 0), 512);
  MessageLog log;
  fx.run.start_time = 1000;
  fx.run.files_saved = 7;
  EXPECT_EQ(report_progress(1, &fx.run, 250 * 512, 1000 + 3725, MessageLog::window()), 0);
  EXPECT_EQ(log.codes(), (std::vector<unsigned>{CARVE_PERCENT, CARVE_POSITION, CARVE_FILES_FOUND, CARVE_ELAPSED,
                                                CARVE_ESTIMATE}));
  EXPECT_EQ(log.messages[0].value, 25);
  EXPECT_EQ(log.messages[1].text, "Pass 1 - Reading sector        250/1000, ");
  EXPECT_EQ(log.messages[2].value, 7);
  EXPECT_EQ(log.messages[3].text, "Elapsed time 1:02:05");
  // 768 sectors to go at 250 sectors per 3725 seconds.
  EXPECT_EQ(log.messages[4].text, "Estimated time to completion 3:06:14\n");
}

TEST(ReportProgress, AtTheFirstBlockAndInTheFirstSecondSendsNoTimes) {
  RunFixture fx(std::vector<std::uint8_t>(1000 * 512, 0), 512);
  MessageLog log;
  fx.run.start_time = 1000;
  report_progress(0, &fx.run, 0, 1000, MessageLog::window());
  EXPECT_EQ(log.codes(), (std::vector<unsigned>{CARVE_PERCENT, CARVE_POSITION, CARVE_FILES_FOUND}));
  EXPECT_EQ(log.messages[0].value, 0);
  log.messages.clear();
  // One second later the elapsed time appears, but there is still no estimate: nothing has been
  // read, so there is no speed to calculate from.
  report_progress(0, &fx.run, 0, 1001, MessageLog::window());
  EXPECT_EQ(log.codes(), (std::vector<unsigned>{CARVE_PERCENT, CARVE_POSITION, CARVE_FILES_FOUND, CARVE_ELAPSED}));
}

TEST(ReportProgress, BruteForceStatusesReportNoPercentOrEstimate) {
  RunFixture fx(std::vector<std::uint8_t>(1000 * 512, 0), 512);
  MessageLog log;
  fx.run.status = STATUS_EXT2_OFF_BF;
  fx.run.start_time = 1000;
  // Ten seconds and 100 sectors would be enough for an estimate in a normal pass, so its absence
  // here comes from the status alone.
  report_progress(3, &fx.run, 100 * 512, 1010, MessageLog::window());
  EXPECT_EQ(log.codes(), (std::vector<unsigned>{CARVE_PERCENT, CARVE_POSITION, CARVE_FILES_FOUND, CARVE_ELAPSED}));
  EXPECT_EQ(log.messages[0].value, 0);
  EXPECT_EQ(log.messages[1].text, "Bruteforce        100 sectors remaining (test 3), ");
}

TEST(ReportProgress, APartitionSmallerThanASectorReportsZeroPercent) {
  // The partition is 100 bytes long, so its size in whole sectors is 0 and a percentage would
  // divide by zero.
  RunFixture fx(std::vector<std::uint8_t>(4096, 0), 512, 0, 100);
  MessageLog log;
  report_progress(1, &fx.run, 50, 0, MessageLog::window());
  EXPECT_EQ(log.messages[0].value, 0);
}
