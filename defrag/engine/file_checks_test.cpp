/*
 * Runs filter and count_file on hand-built entries and checks the marks, the size class and the
 * edited root path. checked_file supplies an entry with a real extent map, and filter_job a job
 * with its limits turned off. Each table row turns on one limit at most, so a failing row points
 * to one rule.
 */
#include "defrag/engine/file_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/native/nvx_startup.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

struct checked_file {
  nvx_filelist_entry entry{};
  // Owns the characters that entry.path points to, so the entry must not outlive this object or be
  // used from a copy of it.
  std::wstring path;
  checked_file(const wchar_t* p, std::vector<std::pair<uint64_t, uint64_t>> extents, uint32_t attributes = 0)
      : path(p) {
    EXPECT_EQ(nvx_init(), 0);
    entry.path = path.data();
    entry.attributes = attributes;
    uint64_t vcn = 0;
    for (auto [lcn, length] : extents) {
      append_extent(&entry.disposition, vcn, lcn, length);
      // Extents follow each other without holes: {10, 2}, {20, 1} get VCN 0 and VCN 2.
      vcn += length;
    }
  }
  ~checked_file() { clear_disposition(&entry.disposition); }
};

struct filter_job {
  job_context job{};
  filter_job() {
    job.volume.bytes_per_cluster = 4096;
    job.settings.fragment_size_threshold = kFragmentSizeNotSet;
    // A zeroed threshold would not mean "no limit": over_file_size_threshold would then mark any
    // file that has clusters.
    job.settings.file_size_threshold = UINT64_MAX;
  }
  ~filter_job() {
    nvx_patfree(&job.settings.in_filter);
    nvx_patfree(&job.settings.ex_filter);
    nvx_patfree(&job.settings.cut_filter);
  }
};

TEST(FileChecks, FilterDecidesWhatCounts) {
  // Clusters are 4096 bytes, so the rows sit on the bounds: extents of 2 clusters are exactly 8192
  // bytes and count as large, and 4 clusters make 16384 bytes, one over the limit of 16383.
  struct row {
    const char* name;
    const wchar_t* path;
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    uint64_t fragment_size;  // 0: not set
    uint64_t file_size;      // 0: no limit
    uint64_t fragments_threshold;
    const wchar_t* cut;
    bool fragmented;
    uint32_t flags;
  } rows[] = {
      {"two fragments", L"\\??\\C:\\a.dat", {{10, 1}, {20, 1}}, 0, 0, 0, nullptr, true, 0},
      {"adjacent extents are one fragment", L"\\??\\C:\\a.dat", {{10, 1}, {11, 1}}, 0, 0, 0, nullptr, false, 0},
      {"fragments over the size threshold", L"\\??\\C:\\a.dat", {{10, 2}, {20, 2}}, 8192, 0, 0, nullptr, false,
       EF_IGNORED},
      {"adjacent extents reach the threshold together", L"\\??\\C:\\a.dat", {{10, 1}, {11, 1}, {20, 2}}, 8192, 0, 0,
       nullptr, false, EF_IGNORED},
      {"a small fragment keeps it", L"\\??\\C:\\a.dat", {{10, 2}, {20, 1}}, 8192, 0, 0, nullptr, true, 0},
      {"over the file size threshold", L"\\??\\C:\\a.dat", {{10, 2}, {20, 2}}, 0, 16383, 0, nullptr, false,
       EF_IGNORED | EF_OVER_LIMIT},
      {"below the fragments threshold", L"\\??\\C:\\a.dat", {{10, 1}, {20, 1}}, 0, 0, 3, nullptr, false, EF_IGNORED},
      {"cut filter leaves it out", L"\\??\\C:\\a.dat", {{10, 1}, {20, 1}}, 0, 0, 0, L"C:\\dir\\*", false,
       EF_IGNORED | EF_FILTERED_OUT},
      {"cut filter keeps it", L"\\??\\C:\\dir\\a.dat", {{10, 1}, {20, 1}}, 0, 0, 0, L"C:\\dir\\*", true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new job for each row keeps one row's limits and compiled patterns out of the next.
    filter_job j;
    if (r.fragment_size) j.job.settings.fragment_size_threshold = r.fragment_size;
    if (r.file_size) j.job.settings.file_size_threshold = r.file_size;
    j.job.settings.fragments_threshold = r.fragments_threshold;
    if (r.cut) nvx_patcomp(&j.job.settings.cut_filter, r.cut);
    checked_file f(r.path, r.extents);
    EXPECT_EQ(filter(&f.entry, &j.job), 0);
    EXPECT_EQ(counts_as_fragmented(&f.entry), r.fragmented);
    // Compared whole, so an unexpected extra mark fails the row too.
    EXPECT_EQ(f.entry.engine_flags, r.flags);
  }
}

TEST(FileChecks, RootLosesItsTrailingDotAndSizeClassesStartAtTheirBytes) {
  TraceCapture trace;
  filter_job j;
  checked_file root(L"\\??\\C:\\.", {{10, 1}, {20, 1}}, 0x10);
  filter(&root.entry, &j.job);
  // filter writes a zero into the buffer but the std::wstring keeps its length of 8; comparing
  // through c_str() stops at that zero.
  EXPECT_EQ(root.path.c_str(), std::wstring(L"\\??\\C:\\"));
  EXPECT_TRUE(trace.contains("root directory detected, its trailing dot will be removed"));
  struct row {
    uint64_t bytes;
    // A pointer to member names the one counter each size should raise.
    uint32_t job_context::*counter;
  } rows[] = {{10239, &job_context::tiny_files},     {10240, &job_context::small_files},
              {102400, &job_context::average_files}, {0x100000, &job_context::big_files},
              {0x1000000, &job_context::huge_files}, {0x8000000, &job_context::giant_files}};
  for (const row& r : rows) {
    filter_job k;
    // One byte per cluster makes the extent's length the file size in bytes, so sizes such as
    // 10239 can be reached exactly.
    k.job.volume.bytes_per_cluster = 1;
    checked_file f(L"\\??\\C:\\a", {{10, r.bytes}});
    count_file(&f.entry, &k.job);
    EXPECT_EQ(k.job.*r.counter, 1u) << r.bytes;
    // A total of 1 shows that no second class was raised.
    EXPECT_EQ(k.job.tiny_files + k.job.small_files + k.job.average_files + k.job.big_files + k.job.huge_files +
                  k.job.giant_files,
              1u);
  }
}

}  // namespace
