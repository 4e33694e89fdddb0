#include "defrag/engine/job_reports.h"

#include <cwchar>

#include "defrag/engine/engine_platform.h"
#include "defrag/engine/option_text.h"
#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kProduct[] = "Zephrin 6.0.2";
constexpr size_t kRootNameChars = 260;
const wchar_t* const kRootReports[] = {L"\\??\\%lc:\\fraglist.luar", L"\\??\\%lc:\\fraglist.txt",
                                       L"\\??\\%lc:\\fraglist.htm", L"\\??\\%lc:\\fraglist.html"};

// Seconds as a duration text ("0y 0d 0h 1m 23s").
struct duration_text {
  char text[32];
  explicit duration_text(uint64_t milliseconds) {
    uint64_t seconds = milliseconds / 1000;
    nvx_format_interval(seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds), text);
  }
};

unsigned long long leftover_ms(uint64_t milliseconds) { return milliseconds % 1000; }

// Ends the text before its extension: the last '.' after the last '\' that neither begins the
// text nor follows a '\'.
void cut_extension(wchar_t* path) {
  for (size_t i = std::wcslen(path); i-- > 0;) {
    if (path[i] == L'\\') return;
    if (path[i] == L'.' && i > 0 && path[i - 1] != L'\\') {
      path[i] = 0;
      return;
    }
  }
}

}  // namespace

void log_job_banner() {
  int version = engine_system().os_version();
  nvx_time_fields now = {};
  nvx_get_local_time(&now);
  nvx_trace_banner(0, 0, "INFO:  *");
  nvx_trace_banner(' ', 0, "INFO:  %s", kProduct);
  nvx_trace_banner(' ', 0, "INFO:  Windows NT %u.%u", static_cast<unsigned>(version / 10),
                   static_cast<unsigned>(version % 10));
  nvx_trace_banner(' ', 0, "INFO:  [%02i.%02i.%04i at %02i:%02i]", now.day, now.month, now.year, now.hour,
                   now.minute);
  nvx_trace_banner(0, 0, "INFO:  *");
}

void trace_completion_time(const char* step, uint64_t start, job_context* job) {
  uint64_t elapsed = nvx_xtime() - start;
  nvx_trace_banner(0, 0, "INFO:  %s of %c: completed in %s %llums", step, job->volume_letter,
                   duration_text(elapsed).text, leftover_ms(elapsed));
  job->progress_trigger.store(0);
}

void dbg_print_single_counter(job_context* job, uint64_t value, const char* label) {
  duration_text duration(value);
  double share = job->total_time ? static_cast<double>(value) / static_cast<double>(job->total_time) * 100 : 0;
  uint32_t p = hundredths(share);
  const char* name = "dbg_print_single_counter";
  if (char* time = nvx_sprintf("%s %llums", duration.text, leftover_ms(value))) {
    nvx_trace(0, "INFO:  %s:  - %s %-25s  %3u.%02u %%", name, label, time, p / 100, p % 100);
    nvx_free(time);
  } else {
    nvx_trace(0, "INFO:  %s:  - %s %-18s %6llums  %3u.%02u %%", name, label, duration.text, leftover_ms(value),
              p / 100, p % 100);
  }
}

void dbg_print_performance_counters(job_context* job) {
  nvx_trace_banner(0, 0, "INFO:  *");
  nvx_trace(0, "INFO:  %s: volume processing completed in %s %llums:", "dbg_print_performance_counters",
            duration_text(job->total_time).text, leftover_ms(job->total_time));
  dbg_print_single_counter(job, job->analysis_time, "analysis ...............");
  dbg_print_single_counter(job, job->searching_time, "searching ..............");
  dbg_print_single_counter(job, job->moving_time, "moving .................");
  dbg_print_single_counter(job, job->releasing_time, "releasing temp space ...");
}

void dbg_print_file_counters(job_context* job) {
  const char* name = "dbg_print_file_counters";
  const live_progress& p = job->progress;
  nvx_trace(0, "INFO:  %s: folders total:    %u", name, p.directories.load());
  nvx_trace(0, "INFO:  %s: files total:      %u", name, p.files.load());
  nvx_trace(0, "INFO:  %s: fragmented files: %u", name, p.fragmented.load());
  nvx_trace(0, "INFO:  %s: compressed files: %u", name, p.compressed.load());
  nvx_trace(0, "INFO:  %s: tiny ...... <  10 KB: %u", name, job->tiny_files);
  nvx_trace(0, "INFO:  %s: small ..... < 100 KB: %u", name, job->small_files);
  nvx_trace(0, "INFO:  %s: average ... <   1 MB: %u", name, job->average_files);
  nvx_trace(0, "INFO:  %s: big ....... <  16 MB: %u", name, job->big_files);
  nvx_trace(0, "INFO:  %s: huge ...... < 128 MB: %u", name, job->huge_files);
  nvx_trace(0, "INFO:  %s: giant ..............: %u", name, job->giant_files);
}

int log_report_step(job_context* job) {
  nvx_trace_banner(0, 0, "INFO:  *");
  if (job->job_kind != JK_ANALYZE) dbg_print_file_counters(job);
  if (!job->settings.disable_reports) {
    nvx_trace_banner(0, 0, "INFO:  *");
    nvx_trace_banner(0, 0, "INFO:  report saving started");
    uint64_t start = nvx_xtime();
    nvx_trace_banner(0, 0, "INFO:  report saved in %llu ms", static_cast<unsigned long long>(nvx_xtime() - start));
  }
  return 0;
}

wchar_t* get_report_path(job_context* job) {
  const char* name = "get_report_path";
  wchar_t* base = nvx_getenv(L"ZP_INSTALL_DIR");
  bool from_variable = base != nullptr;
  if (!base) {
    base = nvx_get_module_filename();
    if (!base) {
      nvx_trace(0, "ERROR: %s: cannot get program's path", name);
      return nullptr;
    }
    if (wchar_t* slash = std::wcsrchr(base, L'\\')) *slash = 0;
  }
  if (wchar_t* folder = nvx_swprintf(L"\\??\\%ls\\reports", base)) {
    nvx_create_directory(folder);
    nvx_free(folder);
  } else {
    nvx_trace(0, "ERROR: %s: not enough memory (case %d)", name, from_variable ? 3 : 1);
  }
  wchar_t* path = nvx_swprintf(L"\\??\\%ls\\reports\\fraglist_%lc.luar", base,
                               static_cast<wint_t>(nvx_tolower_ascii(job->volume_letter)));
  if (!path) nvx_trace(0, "ERROR: %s: not enough memory (case %d)", name, from_variable ? 4 : 2);
  nvx_free(base);
  return path;
}

void remove_fragmentation_report(job_context* job) {
  nvx_trace_banner(0, 0, "INFO:  *");
  for (const wchar_t* format : kRootReports) {
    wchar_t path[kRootNameChars];
    std::swprintf(path, kRootNameChars, format, static_cast<wint_t>(job->volume_letter));
    nvx_delete_file(path);
  }
  wchar_t* path = get_report_path(job);
  if (!path) return;
  nvx_delete_file(path);
  cut_extension(path);
  for (const wchar_t* format : {L"%ls.txt", L"%ls.html"}) {
    wchar_t* other = nvx_swprintf(format, path);
    if (!other) {
      nvx_trace(0, "ERROR: %s: not enough memory", "remove_fragmentation_report");
      continue;
    }
    nvx_delete_file(other);
    nvx_free(other);
  }
  nvx_free(path);
}
