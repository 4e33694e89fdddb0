/*
 * Runs whole jobs through defrag_run_job on a simulated volume, with the analysis step replaced by
 * small bodies, and judges them by what they publish, return and trace. The fixture registers
 * on_progress, which keeps a copy of each publication, and query_stop, which answers from globals
 * the tests set. A body runs on the engine thread while publications arrive on the thread that
 * called run, so the counters and answers both sides use are atomics. SetUp resets these globals
 * and saves the replaceable tables, and TearDown puts the tables back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/engine_platform.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/job_steps.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"
#include "testing/support/test_paths.h"

namespace {

// Owns a copy of the map cells, because the job's buffer behind copy.cluster_map is freed before
// defrag_run_job returns.
struct publication {
  job_progress copy;
  std::vector<uint8_t> map;
};

std::mutex published_lock;
std::vector<publication> published;
std::atomic<int> torn_values{0};
std::atomic<int> publications{0};
std::atomic<int> stop_answer{0};
std::atomic<int> stop_block_ms{0};
std::atomic<uint64_t> body_count{0};  // what the body counted when it ended

void on_progress(job_progress* p, void*) {
  // A multiple of this step has equal 32-bit halves as long as the factor fits 32 bits. A value
  // mixed from two updates, such as high half 1 and low half 2, leaves a remainder. Bodies that
  // store plain counts raise torn_values too, so it has meaning just in the test that stores
  // multiples.
  constexpr uint64_t kStep = 0x100000001ull;
  if (p->fragments % kStep || p->processed_clusters % kStep || p->moved_clusters % kStep) torn_values++;
  publications++;
  std::lock_guard<std::mutex> guard(published_lock);
  publication pub{*p, {}};
  if (p->cluster_map) pub.map.assign(p->cluster_map, p->cluster_map + p->cluster_map_size);
  published.push_back(pub);
}

int query_stop(void*) {
  // Runs on the engine thread, inside the body's termination check, so the delay holds up the body
  // and not the publications.
  if (int ms = stop_block_ms.load()) nvx_delay(ms);
  return stop_answer.load();
}

// Cleared before and after each test, so that neither the machine's settings nor an earlier test's
// reach a job.
const wchar_t* const kVariables[] = {L"ZP_TIME_LIMIT", L"ZP_REFRESH_INTERVAL", L"ZP_DBGPRINT_LEVEL",
                                     L"ZP_DISABLE_REPORTS"};

class JobDriver : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* v : kVariables) SetEnvironmentVariableW(v, nullptr);
    std::string scratch = kvtest::scratch_dir();
    SetEnvironmentVariableW(L"ZP_INSTALL_DIR", std::wstring(scratch.begin(), scratch.end()).c_str());
    published.clear();
    torn_values = 0;
    publications = 0;
    stop_answer = 0;
    stop_block_ms = 0;
    body_count = 0;
    // Both functions give access to tables shared by the whole process; a test overwrites entries
    // in place, and without these copies its replacements would reach later tests.
    saved_steps = job_steps();
    saved_platform = engine_system();
    set_job_callbacks(on_progress, query_stop);
    config.total_clusters = 1000;
  }
  void TearDown() override {
    job_steps() = saved_steps;
    engine_system() = saved_platform;
    set_job_callbacks(nullptr, nullptr);
    for (const wchar_t* v : kVariables) SetEnvironmentVariableW(v, nullptr);
    SetEnvironmentVariableW(L"ZP_INSTALL_DIR", nullptr);
  }
  // The volume is built from config here, so a test changes config before the call. The mount ends
  // on return, before the test checks its results.
  int run(char letter, int32_t kind, int32_t map_size) {
    kvsim::Volume volume(config);
    kvsim::Mount mount(letter, volume);
    return defrag_run_job(letter, kind, 0, map_size);
  }
  // Needs at least one publication; tests that may have none check for that first.
  const publication& last() { return published.back(); }

  job_step_table saved_steps;
  engine_platform saved_platform;
  kvsim::VolumeConfig config;
};

TEST_F(JobDriver, AJobWithoutMapPublishesNoMapAndSucceeds) {
  TraceCapture trace;
  job_steps().analyze = [](job_context* job) {
    job->progress.files.store(12);
    // Long enough for interim publications at the default interval, so the list holds at least one
    // besides the final one.
    nvx_delay(250);
    return 0;
  };
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  ASSERT_GE(published.size(), 2u);
  for (const publication& p : published) {
    EXPECT_EQ(p.copy.cluster_map, nullptr);
    EXPECT_EQ(p.copy.cluster_map_size, 0);
  }
  EXPECT_EQ(published.front().copy.completion_status, 0);
  EXPECT_EQ(last().copy.completion_status, 1);
  EXPECT_EQ(last().copy.files, 12u);
  EXPECT_TRUE(trace.contains(" analyzing of disk D: started "));
  EXPECT_TRUE(trace.contains("Processing of D: succeeded"));
}

TEST_F(JobDriver, UnknownKindDoesNoWorkAndSucceeds) {
  TraceCapture trace;
  // Would make the job fail if it were called, so the success below shows that an unknown kind
  // skips the analysis.
  job_steps().analyze = [](job_context*) { return -1; };
  EXPECT_EQ(run('C', 7, 0), 0);
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(last().copy.completion_status, 1);
  // Read once C is the machine's again: the trace file lies there.
  EXPECT_TRUE(trace.contains(" analyzing of disk C: started "));
  EXPECT_TRUE(trace.contains("Processing of C: succeeded"));
}

TEST_F(JobDriver, StopAtTheFirstCheckEndsWithOneFinalPublication) {
  // A stop is not a failure in itself: the step's own result decides. 0 is published as status 1
  // and returned as 0, while -3 is both published and returned as it is.
  struct row {
    int step_result;
    int returned;
    const char* closing;
  } rows[] = {{0, 0, "Processing of D: succeeded"}, {-3, -3, "Processing of D: failed"}};
  for (const row& r : rows) {
    TraceCapture trace;
    published.clear();
    stop_answer = 1;
    // Static, so that the lambda can read it without a capture; a capturing lambda would not
    // convert to a function pointer.
    static int step_result;
    step_result = r.step_result;
    job_steps().analyze = [](job_context* job) {
      // 1000 clusters on 100 cells make 10 clusters a cell, so clusters 0 to 499 cover cells 0 to
      // 49 and cell 50 keeps its system colour.
      paint_map_region(job, 0, 500, CELL_FREE, CELL_SYSTEM);
      uint64_t n = 0;
      while (!job_termination_check(job)) n++;
      job->progress.processed_clusters.store(n);
      body_count = n;
      return step_result;
    };
    EXPECT_EQ(run('D', JK_ANALYZE, 100), r.returned);
    ASSERT_FALSE(published.empty());
    // The very first check already answered stop, so the counting loop had no round.
    EXPECT_EQ(body_count.load(), 0u);
    EXPECT_EQ(last().copy.completion_status, r.step_result ? r.step_result : 1);
    int finals = 0;
    // Interim publications carry status 0; any other value marks a final one.
    for (const publication& p : published) finals += p.copy.completion_status != 0;
    EXPECT_EQ(finals, 1);
    ASSERT_EQ(last().map.size(), 100u);
    EXPECT_EQ(last().map[0], CELL_FREE);
    EXPECT_EQ(last().map[49], CELL_FREE);
    EXPECT_EQ(last().map[50], CELL_SYSTEM);
    EXPECT_TRUE(trace.contains("termination requested by caller"));
    EXPECT_TRUE(trace.contains(r.closing));
  }
}

// The body counts until it is told to stop; the counts as they stood reach the last publication.
int count_until_stopped(job_context* job) {
  uint64_t n = 0;
  while (!job_termination_check(job)) {
    job->progress.processed_clusters.store(++n);
    nvx_delay(5);
  }
  // Equals the last value stored in the progress record, which lets a test compare it with the
  // final publication.
  body_count = n;
  return 0;
}

TEST_F(JobDriver, TimeLimitStopsTheJob) {
  TraceCapture trace;
  SetEnvironmentVariableW(L"ZP_TIME_LIMIT", L"1s");
  job_steps().analyze = count_until_stopped;
  uint64_t start = nvx_xtime();
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  uint64_t elapsed = nvx_xtime() - start;
  EXPECT_GE(elapsed, 1000u);
  // The upper bound leaves room for the extra interval between seeing the limit pass and stopping,
  // and for a slow machine.
  EXPECT_LT(elapsed, 2500u);
  EXPECT_TRUE(trace.contains("time limit exceeded"));
  EXPECT_EQ(last().copy.processed_clusters, body_count.load());
  EXPECT_GT(body_count.load(), 0u);
}

TEST_F(JobDriver, PausedStopCallbackStillSeesPublicationsAndTheTimeLimit) {
  TraceCapture trace;
  SetEnvironmentVariableW(L"ZP_TIME_LIMIT", L"1s");
  // The first check blocks for 2 seconds, past the limit of 1 second. Meanwhile the refresh loop
  // replaces the check, so the body counts one round after the answer and its next check stops it
  // without blocking.
  stop_block_ms = 2000;  // the module blocks its answer while the user has paused the job
  job_steps().analyze = count_until_stopped;
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  // Two seconds at the default interval give about 20 publications; the lower bound allows for
  // late wake-ups.
  EXPECT_GE(published.size(), 15u);
  EXPECT_TRUE(trace.contains("time limit exceeded"));
  EXPECT_EQ(last().copy.processed_clusters, body_count.load());
}

TEST_F(JobDriver, FailedThreadStartPublishesNothing) {
  TraceCapture trace;
  // The routine is not run, so the job's status stays 0 and the driver answers -1.
  engine_system().create_thread = [](nvx_thread_routine, void*) { return -1; };
  EXPECT_EQ(run('D', JK_ANALYZE, 100), -1);
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(trace.contains("Processing of D: failed"));
}

TEST_F(JobDriver, VolumeWithoutClustersPublishesNothing) {
  config.total_clusters = 0;
  job_steps().analyze = [](job_context*) { return 0; };
  EXPECT_EQ(run('D', JK_ANALYZE, 100), -1);
  // A started job publishes at least once, so an empty list shows that the driver gave up before
  // the engine thread.
  EXPECT_TRUE(published.empty());
}

TEST_F(JobDriver, IdleJobAtIntervalZeroHardlyUsesTheProcessor) {
  SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", L"0");
  job_steps().analyze = [](job_context*) {
    nvx_delay(1000);
    return 0;
  };
  FILETIME created, ended, kernel_before, user_before, kernel_after, user_after;
  // The times are those of this thread, which runs the refresh loop, so a loop that spun at
  // interval 0 would show up here.
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel_before, &user_before);
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel_after, &user_after);
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // Thread times count units of 100 ns, so 10000 of them make a millisecond.
  uint64_t cpu_ms = (ticks(kernel_after) - ticks(kernel_before) + ticks(user_after) - ticks(user_before)) / 10000;
  EXPECT_LT(cpu_ms, 200u);
  // 1000 ms of work at 10 ms each gives 100, with some room for the start and the final
  // publication.
  EXPECT_LE(published.size(), 110u);  // one publication per 10 ms at most
}

TEST_F(JobDriver, DetailedLevelTracesProgressOncePerTenPercent) {
  TraceCapture trace;
  SetEnvironmentVariableW(L"ZP_DBGPRINT_LEVEL", L"DETAILED");
  SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", L"10");
  job_steps().analyze = [](job_context* job) {
    job->progress.clusters_to_process.store(200);
    // Each step adds half a percent, and the 200 steps take about a second, so several
    // publications fall within every ten percent.
    for (uint64_t n = 1; n <= 200; n++) {
      job->progress.processed_clusters.store(n);
      nvx_delay(5);
    }
    return 0;
  };
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  int lines = 0;
  for (const std::string& line : trace.lines()) lines += line.find("% completed, trigger") != std::string::npos;
  EXPECT_GE(lines, 5);
  // One line for each trigger from 0 to 100 in tens makes 11; a slow machine may jump over some,
  // hence the loose lower bound.
  EXPECT_LE(lines, 11);
  // The first publication is traced at trigger 0, at whatever share the step has reached by then.
  EXPECT_TRUE(trace.contains("% completed, trigger   0 "));
  // The final publication comes after the step has ended, so it sees 200 of 200.
  EXPECT_EQ(last().copy.percentage, 100.0);
}

// A plain 64-bit read is two moves on i686: the counters are atomics so that no publication
// ever sees half of an update (this has teeth in the 32-bit build).
TEST_F(JobDriver, CountersAreNeverTorn) {
  SetEnvironmentVariableW(L"ZP_REFRESH_INTERVAL", L"10");
  job_steps().analyze = [](job_context* job) {
    constexpr uint64_t kStep = 0x100000001ull;
    uint64_t start = nvx_xtime();
    // Publications come at most every 100 ms; the yield keeps this spinning writer from starving
    // the publishing thread on a busy two-core machine, and the minute is only a backstop.
    for (uint64_t v = kStep; publications < 20 && nvx_xtime() - start < 60000; v += kStep) {
      // These are the three counters that on_progress tests for a remainder.
      job->progress.fragments.store(v);
      job->progress.processed_clusters.store(v);
      job->progress.moved_clusters.store(v);
      std::this_thread::yield();
    }
    return 0;
  };
  EXPECT_EQ(run('D', JK_ANALYZE, 0), 0);
  // The body waits for 20 publications, so fewer would mean that it ran into its backstop and the
  // check for torn values had too few samples.
  EXPECT_GE(published.size(), 20u);
  EXPECT_EQ(torn_values.load(), 0);
}

}  // namespace
