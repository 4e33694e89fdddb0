#pragma once
// App: the defragmenter page's start-and-stop object. Startup starts the engine, installs the
// out-of-memory handler, checks for administrator rights and makes the job control with its
// workers; Shutdown ends them all again.
#include <windows.h>

#include <cstddef>
#include <memory>

#include "defrag/module/jobs/workers.h"

class JobControlState;

class App {
 public:
  App() = default;
  virtual ~App();
  // progress window: the page's view (parent of the cluster map); dialog window: the page.
  virtual bool Startup(HWND progress_window, HWND dialog_window);
  virtual int Shutdown();
  bool started() const { return started_; }

 private:
  bool started_ = false;
  bool wx_initialized_ = false;
  std::unique_ptr<StatThread> stat_;
  std::unique_ptr<JobControlState> state_;
};

// The out-of-memory question: non-zero to try the allocation again; Cancel ends the process
// with exit code 3 after the debug log is flushed.
int OnOutOfMemory(size_t size);
bool IsAdministratorsMember();
