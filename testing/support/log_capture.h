#pragma once
// Sends the engine log to a file of its own in the scratch folder while it lives, for tests
// that check what the engine logged.
#include <optional>
#include <string>

namespace kvtest {

class LogCapture {
 public:
  // Keeps the thread's level mask.
  LogCapture();
  // Uses this level mask while it lives.
  explicit LogCapture(int mask);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Everything logged so far, lines ended by a bare new-line on every system.
  std::string text();

 private:
  std::string path_;
  std::optional<int> saved_mask_;
};

// True when the text (a log, a listing) holds the part.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace kvtest
