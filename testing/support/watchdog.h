#pragma once
// A safety net for a step of a test that should end: if it has not ended within the limit, the
// watchdog frees it (the test then reports the hang as a failure) or, when nothing can free it,
// ends the program with a message. The limit only catches a hang: it is no measure of speed,
// so it is generous (a loaded machine takes longer, never that long).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvtest {

class Watchdog {
 public:
  // `unhang` runs on the watchdog's thread when the limit passes; without one the program ends.
  explicit Watchdog(std::string what, std::function<void()> unhang = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(30));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The step has ended: stands the watchdog down. False when it had already fired.
  bool ended();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace kvtest
