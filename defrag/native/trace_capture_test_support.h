#pragma once
// Test support: turns on logging to the trace list and reads the lines back through the log
// file that flush_dbg_log writes.
#include <string>
#include <vector>

class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Every line traced since the capture began, without its time stamp.
  std::vector<std::string> lines();
  // Whether some line contains the text.
  bool contains(const std::string& text);
  // The log file as written, time stamps and line ends included.
  std::string raw();
  const std::wstring& native_path() const { return native_path_; }

 private:
  std::string file_path_;
  std::wstring native_path_;
};

// Whether one of the (trace) lines holds the text.
bool has_line(const std::vector<std::string>& lines, const std::string& text);
