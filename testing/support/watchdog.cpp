/*
 * A thread waits for ended_ or the limit, whichever comes first, and ended() joins it before
 * reading fired_ for its answer. Both flags are guarded by lock_.
 */
#include "testing/support/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace kvtest {

Watchdog::Watchdog(std::string what, std::function<void()> unhang, std::chrono::milliseconds limit)
    : thread_([this, what = std::move(what), unhang = std::move(unhang), limit] {
        std::unique_lock<std::mutex> guard(lock_);
        if (changed_.wait_for(guard, limit, [this] { return ended_; })) return;
        fired_ = true;
        // Released before unhang runs, so ended() can take the lock meanwhile.
        guard.unlock();
        std::fprintf(stderr, "watchdog: %s has not ended after %lld s\n", what.c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        std::fflush(stderr);
        if (!unhang) std::_Exit(1);
        unhang();
      }) {}

Watchdog::~Watchdog() { ended(); }

bool Watchdog::ended() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
  }
  changed_.notify_all();
  // Waits for a running unhang too; a second call finds nothing to join.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  return !fired_;
}

}  // namespace kvtest
