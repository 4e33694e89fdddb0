#include "defrag/engine/job_options.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/native/trace_capture_test_support.h"

namespace {

const wchar_t* const kVariables[] = {
    L"ZP_IN_FILTER",         L"ZP_EX_FILTER",        L"ZP_CUT_FILTER",   L"ZP_FRAGMENT_SIZE_THRESHOLD",
    L"ZP_FILE_SIZE_THRESHOLD", L"ZP_OPTIMIZER_FILE_SIZE_THRESHOLD", L"ZP_FRAGMENTS_THRESHOLD", L"ZP_SORTING",
    L"ZP_SORTING_ORDER",     L"ZP_TIME_LIMIT",       L"ZP_REFRESH_INTERVAL", L"ZP_DISABLE_REPORTS",
    L"ZP_DBGPRINT_LEVEL",    L"ZP_DRY_RUN",          L"ZP_FRAGMENTATION_THRESHOLD"};

class JobOptions : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* v : kVariables) SetEnvironmentVariableW(v, nullptr);
  }
  void TearDown() override {
    free_job_settings(&job);
    SetUp();
  }
  // The dump's lines after its banner.
  std::vector<std::string> dump() {
    std::vector<std::string> lines = trace.lines(), out;
    bool in_dump = false;
    for (const std::string& line : lines) {
      if (line.find("zephrin job options") != std::string::npos) in_dump = true;
      else if (in_dump) out.push_back(line);
    }
    return out;
  }
  TraceCapture trace;
  job_context job{};
};

TEST_F(JobOptions, DefaultsAndTheirDump) {
  ASSERT_EQ(get_options(&job), 0);
  const job_settings& s = job.settings;
  EXPECT_EQ(s.in_filter.count, 0);
  EXPECT_EQ(s.fragment_size_threshold, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(s.file_size_threshold, UINT64_MAX);
  EXPECT_EQ(s.optimizer_size_threshold, 20971520u);
  EXPECT_EQ(s.refresh_interval, 100u);
  EXPECT_EQ(s.time_limit, 0u);
  EXPECT_EQ(s.dry_run, 0);
  EXPECT_TRUE(trace.contains("ERROR: nvx_getenv: cannot query ZP_IN_FILTER: 0xc0000100"));
  std::vector<std::string> expected = {
      "INFO:  get_options: fragmentation threshold                   = 0.00 %",
      "INFO:  get_options: file size threshold (for defragmentation) = 15.9 EB",
      "INFO:  get_options: file size threshold (for optimization)    = 20.0 MB",
      "INFO:  get_options: fragment size threshold                   = 7.9 EB",
      "INFO:  get_options: file fragments threshold                  = 0",
      "INFO:  get_options: files will be sorted by path in ascending order",
      "INFO:  get_options: time limit                                = 0 seconds",
      "INFO:  get_options: progress refresh interval                 = 100 msec",
      "INFO:  get_options: reports enabled",
      "INFO:  get_options: normal debug level set",
  };
  EXPECT_EQ(dump(), expected);
}

TEST_F(JobOptions, ValuesAsTheDumpShowsThem) {
  struct row {
    const wchar_t* variable;
    std::wstring value;
    const char* line;  // expected in the trace
  } rows[] = {
      {L"ZP_REFRESH_INTERVAL", L"250", "progress refresh interval                 = 250 msec"},
      {L"ZP_REFRESH_INTERVAL", L"0", "progress refresh interval                 = 10 msec"},
      {L"ZP_REFRESH_INTERVAL", L"-1", "progress refresh interval                 = 10 msec"},
      {L"ZP_REFRESH_INTERVAL", L"4294967295", "progress refresh interval                 = 214748 msec"},
      {L"ZP_REFRESH_INTERVAL", L"2147483648", "progress refresh interval                 = 214748 msec"},
      {L"ZP_REFRESH_INTERVAL", L"x9", "progress refresh interval                 = 10 msec"},
      {L"ZP_REFRESH_INTERVAL", L"", "progress refresh interval                 = 100 msec"},
      {L"ZP_FRAGMENTATION_THRESHOLD", L"5.1", "fragmentation threshold                   = 5.10 %"},
      {L"ZP_FRAGMENTATION_THRESHOLD", L"10", "fragmentation threshold                   = 10.00 %"},
      {L"ZP_FRAGMENTATION_THRESHOLD", L"7.05", "fragmentation threshold                   = 7.05 %"},
      {L"ZP_FRAGMENTATION_THRESHOLD", L"99999999", "fragmentation threshold                   = 42949672.95 %"},
      {L"ZP_FRAGMENTATION_THRESHOLD", L"5.12345678901234567890",
       "fragmentation threshold                   = 5.12 %"},
      {L"ZP_FILE_SIZE_THRESHOLD", L"1.5 MB", "file size threshold (for defragmentation) = 1.5 MB"},
      {L"ZP_FILE_SIZE_THRESHOLD", L"0", "file size threshold (for defragmentation) = 15.9 EB"},
      {L"ZP_FILE_SIZE_THRESHOLD", L"3 ZB", "file size threshold (for defragmentation) = 15.9 EB"},
      {L"ZP_OPTIMIZER_FILE_SIZE_THRESHOLD", L"0", "file size threshold (for optimization)    = 20.0 MB"},
      {L"ZP_FRAGMENT_SIZE_THRESHOLD", L"64 KB", "fragment size threshold                   = 64.0 KB"},
      {L"ZP_FRAGMENTS_THRESHOLD", L"20", "file fragments threshold                  = 20"},
      {L"ZP_SORTING", L"Size", "files will be sorted by size in ascending order"},
      {L"ZP_SORTING", L"sizes", "files will be sorted by path in ascending order"},
      {L"ZP_SORTING", L"A_TIME", "files will be sorted by last access time in ascending order"},
      {L"ZP_SORTING_ORDER", L"Descending", "files will be sorted by path in descending order"},
      {L"ZP_TIME_LIMIT", L"1h 30m", "time limit                                = 5400 seconds"},
      {L"ZP_TIME_LIMIT", L"99999999y", "time limit                                = 3075839969241600 seconds"},
      {L"ZP_DISABLE_REPORTS", L"1", "reports disabled"},
      {L"ZP_DISABLE_REPORTS", L"true", "reports enabled"},
      {L"ZP_DBGPRINT_LEVEL", L"detailed", "detailed debug level set"},
      {L"ZP_DBGPRINT_LEVEL", L"PARANOID", "paranoid debug level set"},
      {L"ZP_DBGPRINT_LEVEL", L"verbose", "normal debug level set"},
      {L"ZP_DRY_RUN", L"1", "%ZP_DRY_RUN% environment variable is set to 1,"},
      {L"ZP_DRY_RUN", L"yes", "normal debug level set"},
      {L"ZP_IN_FILTER", L"*.mp3;;*.avi", "  + *.avi"},
      {L"ZP_EX_FILTER", L"\"C:\\Program Files\\*\"", "  - C:\\Program Files\\*"},
      {L"ZP_CUT_FILTER", L"*\\temp\\*", "cut_filter patterns:"},
  };
  for (const row& r : rows) {
    SetUp();
    SetEnvironmentVariableW(r.variable, r.value.c_str());
    TraceCapture capture;
    job_context j{};
    ASSERT_EQ(get_options(&j), 0);
    EXPECT_TRUE(capture.contains(std::string("INFO:  get_options: ") + r.line))
        << std::string(r.value.begin(), r.value.end()) << " -> " << r.line;
    if (std::wstring(r.variable) == L"ZP_DRY_RUN") {
      EXPECT_EQ(j.settings.dry_run, r.value == L"1");
      EXPECT_EQ(capture.contains("therefore no actual data moves will be performed on disk"), r.value == L"1");
    }
    if (r.value == L"3 ZB") { EXPECT_EQ(j.settings.file_size_threshold, UINT64_MAX); }
    free_job_settings(&j);
  }
}

TEST_F(JobOptions, PatternListsAndTheirEdges) {
  SetEnvironmentVariableW(L"ZP_IN_FILTER", L"*.mp3;;*.avi");
  SetEnvironmentVariableW(L"ZP_EX_FILTER", L";;");
  std::wstring long_pattern(32767, L'x');
  SetEnvironmentVariableW(L"ZP_CUT_FILTER", long_pattern.c_str());
  ASSERT_EQ(get_options(&job), 0);
  ASSERT_EQ(job.settings.in_filter.count, 2);
  EXPECT_EQ(std::wstring(job.settings.in_filter.array[1]), L"*.avi");
  EXPECT_EQ(job.settings.ex_filter.count, 0);
  EXPECT_FALSE(trace.contains("ex_filter patterns:"));
  ASSERT_EQ(job.settings.cut_filter.count, 1);
  EXPECT_GE(std::wcslen(job.settings.cut_filter.array[0]), 32766u);
  EXPECT_TRUE(trace.contains("INFO:  get_options: in_filter = *.mp3;;*.avi"));
  free_job_settings(&job);
  EXPECT_EQ(job.settings.in_filter.count, 0);
  EXPECT_EQ(job.settings.in_filter.string, nullptr);
}

}  // namespace
