#include "defrag/engine/job_options.h"

#include <cstring>

#include "defrag/engine/option_text.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr char kName[] = "get_options";
constexpr uint64_t kDefaultOptimizerThreshold = 0x1400000;  // 20 MiB
constexpr uint32_t kDefaultRefreshInterval = 100;
constexpr size_t kNumberTextChars = 63;

// A variable's value, freed when the value has been used.
class env_value {
 public:
  explicit env_value(const wchar_t* name) : value_(nvx_getenv(name)) {}
  ~env_value() { nvx_free(value_); }
  env_value(const env_value&) = delete;
  env_value& operator=(const env_value&) = delete;
  const wchar_t* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  bool is(const wchar_t* text) const { return value_ && std::wcscmp(value_, text) == 0; }

 private:
  wchar_t* value_;
};

// The value as an 8-bit text of at most 63 characters; what is not ASCII cannot be part of a
// number and becomes '?'.
struct number_text {
  char text[kNumberTextChars + 1];
  explicit number_text(const env_value& value) {
    size_t n = 0;
    for (const wchar_t* p = value.get(); p && *p && n < kNumberTextChars; p++)
      text[n++] = *p < 0x80 ? static_cast<char>(*p) : '?';
    text[n] = 0;
  }
};

void read_filter(const wchar_t* variable, const char* line, nvx_pattern_list* list) {
  env_value value(variable);
  if (!value) return;
  nvx_trace(0, line, kName, value.get());
  nvx_patcomp(list, value.get());
}

uint64_t read_size(const wchar_t* variable, uint64_t when_zero) {
  env_value value(variable);
  uint64_t bytes = value ? nvx_hr_to_bytes(number_text(value).text) : 0;
  return bytes ? bytes : when_zero;
}

uint32_t read_sorting() {
  static const struct {
    const wchar_t* name;
    uint32_t flag;
  } keys[] = {{L"path", SORTING_PATH}, {L"size", SORTING_SIZE}, {L"c_time", SORTING_C_TIME},
              {L"m_time", SORTING_M_TIME}, {L"a_time", SORTING_A_TIME}};
  uint32_t flags = 0;
  if (env_value key(L"ZP_SORTING"); key) {
    for (const auto& k : keys) {
      if (nvx_wcsicmp(key.get(), k.name) == 0) {
        flags = k.flag;
        break;
      }
    }
  }
  if (env_value order(L"ZP_SORTING_ORDER"); order && nvx_wcsistr(order.get(), L"desc")) flags |= SORTING_DESCENDING;
  return flags;
}

const char* sorting_key_name(uint32_t flags) {
  if (flags & SORTING_SIZE) return "size";
  if (flags & SORTING_C_TIME) return "creation time";
  if (flags & SORTING_M_TIME) return "last modification time";
  if (flags & SORTING_A_TIME) return "last access time";
  return "path";
}

void trace_patterns(const nvx_pattern_list& list, const char* heading, const char* item) {
  if (list.count <= 0) return;
  nvx_trace(0, heading, kName);
  for (int i = 0; i < list.count; i++) nvx_trace(0, item, kName, list.array[i]);
}

void trace_size(const char* line, uint64_t bytes) {
  char text[64];
  nvx_bytes_to_hr(bytes, 1, text, sizeof text);
  nvx_trace(0, line, kName, text);
}

void trace_options(const job_settings& s) {
  nvx_trace_banner(0, 0, "INFO:  zephrin job options");
  trace_patterns(s.in_filter, "INFO:  %s: in_filter patterns:", "INFO:  %s:   + %ls");
  trace_patterns(s.ex_filter, "INFO:  %s: ex_filter patterns:", "INFO:  %s:   - %ls");
  trace_patterns(s.cut_filter, "INFO:  %s: cut_filter patterns:", "INFO:  %s:   + %ls");
  uint32_t p = hundredths(s.fragmentation_threshold);
  nvx_trace(0, "INFO:  %s: fragmentation threshold                   = %u.%02u %%", kName, p / 100, p % 100);
  trace_size("INFO:  %s: file size threshold (for defragmentation) = %s", s.file_size_threshold);
  trace_size("INFO:  %s: file size threshold (for optimization)    = %s", s.optimizer_size_threshold);
  trace_size("INFO:  %s: fragment size threshold                   = %s", s.fragment_size_threshold);
  nvx_trace(0, "INFO:  %s: file fragments threshold                  = %llu", kName,
            static_cast<unsigned long long>(s.fragments_threshold));
  nvx_trace(0, "INFO:  %s: files will be sorted by %s in %s order", kName, sorting_key_name(s.sorting_flags),
            (s.sorting_flags & SORTING_DESCENDING) ? "descending" : "ascending");
  nvx_trace(0, "INFO:  %s: time limit                                = %llu seconds", kName,
            static_cast<unsigned long long>(s.time_limit));
  nvx_trace(0, "INFO:  %s: progress refresh interval                 = %u msec", kName, s.refresh_interval);
  nvx_trace(0, s.disable_reports ? "INFO:  %s: reports disabled" : "INFO:  %s: reports enabled", kName);
  if (s.dbgprint_level == DBG_DETAILED)
    nvx_trace(0, "INFO:  %s: detailed debug level set", kName);
  else if (s.dbgprint_level == DBG_PARANOID)
    nvx_trace(0, "INFO:  %s: paranoid debug level set", kName);
  else
    nvx_trace(0, "INFO:  %s: normal debug level set", kName);
}

}  // namespace

int get_options(job_context* job) {
  job_settings& s = job->settings;
  std::memset(&s, 0, sizeof s);
  s.refresh_interval = kDefaultRefreshInterval;

  read_filter(L"ZP_IN_FILTER", "INFO:  %s: in_filter = %ls", &s.in_filter);
  read_filter(L"ZP_EX_FILTER", "INFO:  %s: ex_filter = %ls", &s.ex_filter);
  read_filter(L"ZP_CUT_FILTER", "INFO:  %s: cut_filter = %ls", &s.cut_filter);
  s.fragment_size_threshold = read_size(L"ZP_FRAGMENT_SIZE_THRESHOLD", kFragmentSizeNotSet);
  s.file_size_threshold = read_size(L"ZP_FILE_SIZE_THRESHOLD", UINT64_MAX);
  s.optimizer_size_threshold = read_size(L"ZP_OPTIMIZER_FILE_SIZE_THRESHOLD", kDefaultOptimizerThreshold);
  if (env_value v(L"ZP_FRAGMENTS_THRESHOLD"); v)
    s.fragments_threshold = static_cast<uint64_t>(static_cast<int64_t>(decimal_to_int32(number_text(v).text)));
  s.sorting_flags = read_sorting();
  if (env_value v(L"ZP_TIME_LIMIT"); v) s.time_limit = nvx_parse_interval(number_text(v).text);
  if (env_value v(L"ZP_REFRESH_INTERVAL"); v)
    s.refresh_interval = usable_refresh_interval(decimal_to_int32(number_text(v).text));
  s.disable_reports = env_value(L"ZP_DISABLE_REPORTS").is(L"1");
  if (env_value v(L"ZP_DBGPRINT_LEVEL"); v) {
    if (nvx_wcsicmp(v.get(), L"DETAILED") == 0) s.dbgprint_level = DBG_DETAILED;
    if (nvx_wcsicmp(v.get(), L"PARANOID") == 0) s.dbgprint_level = DBG_PARANOID;
  }
  if (env_value(L"ZP_DRY_RUN").is(L"1")) {
    s.dry_run = 1;
    nvx_trace(0, "INFO:  %s: %%ZP_DRY_RUN%% environment variable is set to 1,", kName);
    nvx_trace(0, "INFO:  %s: therefore no actual data moves will be performed on disk", kName);
  }
  if (env_value v(L"ZP_FRAGMENTATION_THRESHOLD"); v)
    s.fragmentation_threshold = decimal_with_fraction(number_text(v).text);

  trace_options(s);
  return 0;
}

void free_job_settings(job_context* job) {
  nvx_patfree(&job->settings.in_filter);
  nvx_patfree(&job->settings.ex_filter);
  nvx_patfree(&job->settings.cut_filter);
}
