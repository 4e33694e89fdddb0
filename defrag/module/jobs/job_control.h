#pragma once
// Job control: the queue of volumes the page hands over, the worker that runs the engine on
// them one after the other, the engine's progress and stop callbacks, pause, stop and CHKDSK.
// The worker tells the page what changed only with synchronous WM_DEFRAG_NOTIFY sends.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "defrag/module/jobs/snapshot_store.h"
#include "defrag/module/jobs/workers.h"

class ClusterMap;

constexpr UINT WM_DEFRAG_NOTIFY = WM_USER + 1001;
enum DefragNotify : WPARAM {
  DEFRAG_NOTIFY_TITLE = 1,       // lParam: the title text, to the progress window
  DEFRAG_NOTIFY_STATISTICS = 2,  // lParam: a copy of the current VolumeJobSnapshot
  DEFRAG_NOTIFY_VOLUME = 5,      // lParam: the drive letter
  DEFRAG_NOTIFY_JOBS_DONE = 6,   // lParam: 0
};

class JobControlState;

class JobThread : public Worker {
 public:
  explicit JobThread(JobControlState& state) : state_(state) {}
  // Set (release) by the window thread once the fields below are written; the worker reads them
  // after seeing it (acquire) and clears it when it has released the queue.
  std::atomic<bool> queued{false};
  std::map<int, std::wstring> volumes;
  int32_t kind = 0;
  int32_t map_cells = 0;
  std::atomic<char> letter{0};

 private:
  ExitCode Work() override;
  void RunQueue();
  JobControlState& state_;
};

class JobControlState {
 public:
  // Makes the cluster map under the progress window and starts the workers.
  explicit JobControlState(HWND progress_window);
  // Sets the stop event, ends every worker (serving sent messages meanwhile), closes the event.
  ~JobControlState();

  std::atomic<bool> repeat{false}, busy{false}, paused{false}, stopped{false}, job_returned{true};
  std::atomic<uint32_t> volume_count{0}, volumes_done{0};
  HWND progress_window = nullptr;
  HWND dialog_window = nullptr;
  SnapshotStore snapshots;

  // Hands the volumes' description texts (first character: the drive letter) to the worker;
  // false, with nothing changed, while a queue is under way or when there is nothing to run.
  bool QueueVolumeJobs(int32_t kind, std::vector<std::wstring> volumes);
  void TogglePause();
  // Asks the running job to stop and waits, serving messages, until its call has returned.
  void StopAndWait();
  ClusterMap* cluster_map() { return map_.get(); }
  JobThread* job_thread() { return job_.get(); }
  // The process's priority class from before a pause, back in place (no effect when none).
  void RestorePriority();

 private:
  std::unique_ptr<ClusterMap> map_;
  std::unique_ptr<ListThread> list_;
  std::unique_ptr<BtdThread> btd_;
  std::unique_ptr<ConfigThread> config_;
  std::unique_ptr<CrashInfoThread> crash_info_;
  std::unique_ptr<UpgradeThread> upgrade_;
  std::unique_ptr<JobThread> job_;
  std::atomic<DWORD> saved_priority_{0};
};

// The job control of the running application object, or null.
JobControlState* job_control();

// The engine's callbacks (argument ignored: the job control is process-wide).
void OnEngineProgress(job_progress* progress, void* argument);
int QueryEngineStop(void* argument);

// Runs "CHKDSK X: /F" through the system's cmd.exe and waits, serving messages, while `window`
// is disabled; false when the letter is no drive letter or nothing started.
bool RunChkdsk(char letter, HWND window);
