/*
 * Shreds files on threads of their own, so the window stays usable. StartShredWorker hands a
 * heap-made job to a new thread, which owns it, works through the paths and sends the window the
 * number that failed. The two atomics are shared by all threads: one counts live workers, the
 * other asks them to end between files, and StopShredWorkers waits on the count.
 */
#include "shredder/shred_worker.h"

#include <atomic>
#include <memory>

#include "shredder/shred_file.h"

namespace {

constexpr int kPasses = 3;

std::atomic<int> running{0};
std::atomic<bool> stopping{false};

struct ShredJob {
  std::vector<std::wstring> paths;
  HWND window;
};

DWORD WINAPI ShredWorker(void* argument) {
  std::unique_ptr<ShredJob> job(static_cast<ShredJob*>(argument));
  WPARAM not_shredded = 0;
  for (const std::wstring& path : job->paths) {
    if (stopping.load()) break;
    try {
      if (!ShredFile(path, kPasses)) ++not_shredded;
    } catch (...) {
      ++not_shredded;
    }
  }
  // Sent, not posted: the thread waits here until the window has handled it. A stopped run sends
  // nothing.
  if (!stopping.load()) ::SendMessageW(job->window, WM_SHRED_DONE, not_shredded, 0);
  // The job is freed before the count drops, because StopShredWorkers may return once it reads
  // zero.
  job.reset();
  running.fetch_sub(1);
  return 0;
}

}  // namespace

bool StartShredWorker(std::vector<std::wstring> paths, HWND window) {
  if (stopping.load()) return false;
  auto job = std::make_unique<ShredJob>(ShredJob{std::move(paths), window});
  // Counted before the thread exists, so a quick worker cannot take the count below zero.
  running.fetch_add(1);
  HANDLE thread = ::CreateThread(nullptr, 0, ShredWorker, job.get(), 0, nullptr);
  if (thread == nullptr) {
    running.fetch_sub(1);
    return false;
  }
  // The thread owns the job from here; on the failure path above, the unique_ptr still frees it.
  job.release();
  ::CloseHandle(thread);
  return true;
}

void StopShredWorkers() {
  stopping.store(true);
  while (running.load() > 0) {
    // A worker may be sending to a window of this thread: keep serving sent messages.
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
  }
  stopping.store(false);
}
