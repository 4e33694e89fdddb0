#pragma once
// The defragmenter page's worker threads (wxThread of the wx base library). Each starts when it
// is made and ends at its first look at the stop event after that is set; deleting one waits for
// it while the calling window thread goes on serving the messages other threads send it, since
// the job worker may be inside a synchronous send when it is asked to end.
#include <windows.h>
#include <wx/thread.h>

#include <atomic>
#include <memory>

// Set once when the job control ends; every polling worker then ends at its next wait.
extern HANDLE WorkerStopEvent;

class Worker : public wxThread {
 public:
  Worker() : wxThread(wxTHREAD_JOINABLE) {}
  // Whether Entry has returned (its thread may still be ending).
  bool left_entry() const { return left_entry_.load(std::memory_order_acquire); }

 protected:
  virtual ExitCode Work() = 0;

 private:
  ExitCode Entry() final;
  std::atomic<bool> left_entry_{false};
};

// Makes and starts a worker; null when its thread cannot be made.
template <class W, class... Args>
std::unique_ptr<W> StartWorker(Args&&... args) {
  auto worker = std::make_unique<W>(std::forward<Args>(args)...);
  if (worker->Create() != wxTHREAD_NO_ERROR || worker->Run() != wxTHREAD_NO_ERROR) return nullptr;
  return worker;
}

// Serves the thread's messages until the worker has left Entry, then joins and deletes it.
void DeleteWorker(std::unique_ptr<Worker> worker);
template <class W>
void DeleteWorker(std::unique_ptr<W>& worker) {
  DeleteWorker(std::unique_ptr<Worker>(worker.release()));
}

// Delivers what waits in the thread's queue (sent messages too), leaving a WM_QUIT in place.
void ServeMessages();

// Workers that end at once.
class StatThread : public Worker {
  ExitCode Work() override { return 0; }
};
class CrashInfoThread : public Worker {
  ExitCode Work() override { return 0; }
};
class UpgradeThread : public Worker {
  ExitCode Work() override { return 0; }
};

// Asks whether the boot-time defragmenter is registered whenever the Session Manager key changes.
class BtdThread : public Worker {
  ExitCode Work() override;
};

// Watches the folder ".\options"; every second change notification is a changed configuration.
class ConfigThread : public Worker {
  ExitCode Work() override;
};

class ListThread : public Worker {
 public:
  std::atomic<bool> request{true};

 private:
  ExitCode Work() override;
};

// Waits up to `milliseconds` for the stop event: 1 set, 0 time-out, -1 failed (reported).
int PollStopEvent(DWORD milliseconds);
