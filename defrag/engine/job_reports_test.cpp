#include "defrag/engine/job_reports.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/engine_platform.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

bool exists(kvsim::Volume& volume, const std::u16string& path) {
  kvsim::OpenObject object;
  return NT_SUCCESS(volume.open(path, FILE_OPEN, 0, &object));
}

// The folder "reports" beside this program, which only a job without ZP_INSTALL_DIR may make.
std::wstring reports_beside_program() {
  wchar_t* image = nvx_get_module_filename();
  std::wstring path(image);
  nvx_free(image);
  return path.substr(0, path.rfind(L'\\')) + L"\\reports";
}

class Reports : public testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"ZP_INSTALL_DIR", nullptr);
    job.volume_letter = 'D';
  }
  void TearDown() override { SetEnvironmentVariableW(L"ZP_INSTALL_DIR", nullptr); }
  job_context job{};
};

TEST_F(Reports, OldReportsOfTheVolumeAreDeleted) {
  TraceCapture trace;
  kvsim::Volume volume(kvsim::VolumeConfig{});
  for (const char16_t* name : {u"fraglist.luar", u"fraglist.txt", u"fraglist.htm", u"fraglist.html", u"keep.txt"})
    volume.add_file(volume.next_free_id(), kvsim::kRootRecord, name, false);
  uint64_t kv = volume.next_free_id();
  volume.add_file(kv, kvsim::kRootRecord, u"kv", true);
  kvsim::Mount mount('D', volume);
  RemoveDirectoryW(reports_beside_program().c_str());
  SetEnvironmentVariableW(L"ZP_INSTALL_DIR", L"D:\\kv");

  remove_fragmentation_report(&job);
  for (const char16_t* name : {u"\\fraglist.luar", u"\\fraglist.txt", u"\\fraglist.htm", u"\\fraglist.html"})
    EXPECT_FALSE(exists(volume, name));
  EXPECT_TRUE(exists(volume, u"\\keep.txt"));
  EXPECT_TRUE(exists(volume, u"\\kv\\reports"));
  EXPECT_EQ(GetFileAttributesW(reports_beside_program().c_str()), INVALID_FILE_ATTRIBUTES);

  uint64_t reports = 0;
  for (const auto& [id, file] : volume.files())
    if (file.links.size() && file.links[0].name == u"reports") reports = id;
  ASSERT_NE(reports, 0u);
  for (const char16_t* name : {u"fraglist_d.luar", u"fraglist_d.txt", u"fraglist_d.html", u"fraglist_d.htm",
                               u"fraglist_e.luar"})
    volume.add_file(volume.next_free_id(), reports, name, false);
  remove_fragmentation_report(&job);
  EXPECT_FALSE(exists(volume, u"\\kv\\reports\\fraglist_d.luar"));
  EXPECT_FALSE(exists(volume, u"\\kv\\reports\\fraglist_d.txt"));
  EXPECT_FALSE(exists(volume, u"\\kv\\reports\\fraglist_d.html"));
  EXPECT_TRUE(exists(volume, u"\\kv\\reports\\fraglist_d.htm"));
  EXPECT_TRUE(exists(volume, u"\\kv\\reports\\fraglist_e.luar"));
  EXPECT_EQ(kvsim::open_sim_handles(), 0u);
}

TEST_F(Reports, WithoutInstallFolderTheReportsFolderIsBesideTheProgram) {
  TraceCapture trace;
  std::wstring folder = reports_beside_program();
  bool existed = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
  wchar_t* path = get_report_path(&job);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::wstring(path), L"\\??\\" + folder + L"\\fraglist_d.luar");
  nvx_free(path);
  EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  if (!existed) RemoveDirectoryW(folder.c_str());
}

TEST_F(Reports, InstallFolderThatIsAFileChangesNothing) {
  kvsim::Volume volume(kvsim::VolumeConfig{});
  volume.add_file(volume.next_free_id(), kvsim::kRootRecord, u"kv_file", false);
  SetEnvironmentVariableW(L"ZP_INSTALL_DIR", L"D:\\kv_file");
  TraceCapture trace;
  {
    kvsim::Mount mount('D', volume);
    wchar_t* path = get_report_path(&job);
    ASSERT_NE(path, nullptr);
    nvx_free(path);
    remove_fragmentation_report(&job);
    EXPECT_TRUE(exists(volume, u"\\kv_file"));
  }
  EXPECT_TRUE(trace.contains("ERROR: nvx_create_directory: cannot create \\??\\D:\\kv_file\\reports"));
  EXPECT_TRUE(trace.contains("ERROR: nvx_delete_file: cannot delete \\??\\D:\\kv_file\\reports\\fraglist_d.luar"));
}

TEST_F(Reports, ReportStepWithReportsOnAndOff) {
  struct row {
    int32_t kind;
    int disabled;
    bool counters, saving;
  } rows[] = {{JK_ANALYZE, 0, false, true}, {JK_ANALYZE, 1, false, false}, {JK_DEFRAGMENT, 1, true, false},
              {JK_DEFRAGMENT, 0, true, true}};
  for (const row& r : rows) {
    TraceCapture trace;
    job.job_kind = r.kind;
    job.settings.disable_reports = r.disabled;
    job.progress.fragmented.store(3);
    job.giant_files = 2;
    EXPECT_EQ(log_report_step(&job), 0);
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << ", disabled " << r.disabled);
    EXPECT_EQ(trace.contains("INFO:  dbg_print_file_counters: fragmented files: 3"), r.counters);
    EXPECT_EQ(trace.contains("INFO:  dbg_print_file_counters: giant ..............: 2"), r.counters);
    EXPECT_EQ(trace.contains(" report saving started "), r.saving);
    EXPECT_EQ(trace.contains(" report saved in "), r.saving);
  }
}

TEST_F(Reports, PerformanceSummary) {
  struct row {
    uint64_t total, analysis;
    const char* completed;
    const char* analysis_line;
  } rows[] = {
      {83456, 20864, "volume processing completed in 0y 0d 0h 1m 23s 456ms:",
       "analysis ............... 0y 0d 0h 0m 20s 864ms       25.00 %"},
      {0, 500, "volume processing completed in 0y 0d 0h 0m 0s 0ms:",
       "analysis ............... 0y 0d 0h 0m 0s 500ms         0.00 %"},
  };
  for (const row& r : rows) {
    TraceCapture trace;
    job.total_time = r.total;
    job.analysis_time = r.analysis;
    dbg_print_performance_counters(&job);
    EXPECT_TRUE(trace.contains(std::string("INFO:  dbg_print_performance_counters: ") + r.completed)) << r.completed;
    EXPECT_TRUE(trace.contains(std::string("INFO:  dbg_print_single_counter:  - ") + r.analysis_line))
        << r.analysis_line;
    EXPECT_TRUE(trace.contains("releasing temp space ... 0y 0d 0h 0m 0s 0ms           0.00 %"));
  }
}

TEST_F(Reports, HeaderNamesTheWindowsVersion) {
  static int version;
  engine_platform saved = engine_system();
  engine_system().os_version = [] { return version; };
  struct row {
    int version;
    const char* text;
  } rows[] = {{50, " Windows NT 5.0 "}, {51, " Windows NT 5.1 "}, {60, " Windows NT 6.0 "}, {61, " Windows NT 6.1 "},
              {100, " Windows NT 10.0 "}};
  for (const row& r : rows) {
    TraceCapture trace;
    version = r.version;
    log_job_banner();
    EXPECT_TRUE(trace.contains(r.text)) << r.text;
    EXPECT_TRUE(trace.contains(" Zephrin 6.0.2 "));
  }
  engine_system() = saved;
}

TEST_F(Reports, CompletionLineResetsTheTrigger) {
  TraceCapture trace;
  job.progress_trigger.store(40);
  trace_completion_time("Defragmentation", nvx_xtime() > 5000 ? nvx_xtime() - 5000 : 0, &job);
  EXPECT_TRUE(trace.contains(" Defragmentation of D: completed in 0y 0d 0h 0m 5s "));
  EXPECT_EQ(job.progress_trigger.load(), 0u);
}

}  // namespace
