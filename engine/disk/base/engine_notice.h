#pragma once
// Message boxes of the engine. The engine has no windows: the Windows layer installs a handler
// that shows a box without owner; without one the text only goes to the log. Each kind of
// notice has its own channel, so tests can take one kind without seeing the others.
#include <atomic>

using notice_handler = void (*)(const char* text, const char* caption);

class notice_channel {
 public:
  void set(notice_handler handler) { handler_ = handler; }
  // Logs the text as a warning and hands it to the handler.
  void show(const char* text, const char* caption) const;

 private:
  std::atomic<notice_handler> handler_{nullptr};
};
