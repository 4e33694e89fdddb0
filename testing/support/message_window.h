#pragma once
#include <windows.h>

#include <functional>
#include <vector>

namespace kvtest {

// One message received by a MessageWindow, as the window procedure saw it.
struct ReceivedMessage {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Dispatches the thread's messages until done() is true; false when the limit (which only
// catches a hang) passed first.
bool pump_until(const std::function<bool()>& done, DWORD limit_ms = 60000);

// A hidden window on the test's thread that records the messages a worker sends it.
// A handler may inspect a message during the send (texts valid only then); pump() runs the
// message loop until a predicate holds or a time limit passes.
class MessageWindow {
 public:
  using Handler = std::function<void(const ReceivedMessage&)>;

  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void on_message(Handler handler) { handler_ = std::move(handler); }
  const std::vector<ReceivedMessage>& received() const { return received_; }
  // Pumps messages until done() is true; false when the time limit passed first.
  bool pump(const std::function<bool()>& done, DWORD limit_ms = 60000);

 private:
  static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
  Handler handler_;
  std::vector<ReceivedMessage> received_;
};

}  // namespace kvtest
