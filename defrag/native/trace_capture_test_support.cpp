/*
 * Captures trace output by pointing the process-wide log settings at a scratch file and reading
 * that file back. Each read flushes first, then raw text is split into lines and searched on
 * request. Because the settings are shared, two captures must not overlap: the first one destroyed
 * switches logging off for both.
 */
#include "defrag/native/trace_capture_test_support.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_trace.h"
#include "testing/support/test_paths.h"

namespace {

constexpr size_t kStampChars = 24;  // "2024-01-31 12:00:00.000 "
int captures = 0;

}  // namespace

TraceCapture::TraceCapture() {
  nvx_init();
  file_path_ = kvtest::scratch_dir() + "\\trace" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(captures++) + ".log";
  DeleteFileA(file_path_.c_str());
  native_path_ = L"\\??\\" + std::wstring(file_path_.begin(), file_path_.end());
  // Borrows the member string's buffer, so native_path_ must stay unchanged until the destructor
  // clears this pointer.
  dbg_log_path = native_path_.c_str();
  flush_dbg_log(0);  // drops what was traced before
  dbg_logging_enabled = 1;
}

TraceCapture::~TraceCapture() {
  flush_dbg_log(0);
  dbg_logging_enabled = 0;
  dbg_log_path = nullptr;
}

std::string TraceCapture::raw() {
  flush_dbg_log(0);
  std::ifstream in(file_path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> TraceCapture::lines() {
  std::vector<std::string> out;
  std::istringstream in(raw());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "2024-01-31 12:00:00.000 start" becomes "start"; a line under 24 characters is kept whole.
    out.push_back(line.size() >= kStampChars ? line.substr(kStampChars) : line);
  }
  return out;
}

bool TraceCapture::contains(const std::string& text) { return has_line(lines(), text); }

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}
