/*
 * Runs volume jobs on a worker thread and links the engine with the page. The window thread fills
 * the job thread's queue through QueueVolumeJobs; RunQueue then validates and runs the volumes one
 * after the other. Meanwhile the engine calls OnEngineProgress, which stores snapshots and
 * notifies the windows, and QueryEngineStop, which carries out pause and stop. These callbacks
 * find the shared state through one global pointer, and atomic flags connect the threads.
 */
#include "defrag/module/jobs/job_control.h"

#include <cctype>
#include <cstdio>

#include "defrag/module/jobs/job_texts.h"
#include "defrag/module/jobs/cluster_map_window.h"
#include "defrag/module/jobs/map_fitting.h"
#include "defrag/module/jobs/module_seams.h"

namespace {

JobControlState* current_state = nullptr;

constexpr DWORD kQueuePoll = 200, kPausePoll = 300;

}  // namespace

JobControlState* job_control() { return current_state; }

JobControlState::JobControlState(HWND progress) : progress_window(progress) {
  // Set before the map window and the workers exist, because painting and the engine callbacks
  // look the state up through job_control().
  current_state = this;
  map_ = std::make_unique<ClusterMap>(progress);
  list_ = StartWorker<ListThread>();
  btd_ = StartWorker<BtdThread>();
  config_ = StartWorker<ConfigThread>();
  crash_info_ = StartWorker<CrashInfoThread>();
  upgrade_ = StartWorker<UpgradeThread>();
  job_ = StartWorker<JobThread>(*this);
}

// The stop event is signalled first so that the polling workers can finish, and it is closed only
// when all of them are gone. The map window is a member and so outlives this body and the job
// thread.
JobControlState::~JobControlState() {
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(btd_);
  DeleteWorker(config_);
  DeleteWorker(crash_info_);
  DeleteWorker(job_);
  DeleteWorker(list_);
  DeleteWorker(upgrade_);
  ::CloseHandle(WorkerStopEvent);
  WorkerStopEvent = nullptr;
  RestorePriority();
  if (current_state == this) current_state = nullptr;
}

bool JobControlState::QueueVolumeJobs(int32_t kind, std::vector<std::wstring> texts) {
  // Refused while a job runs or the previous queue is not yet cleared, because the job thread
  // still reads these fields then.
  if (job_ == nullptr || busy.load() || job_->queued.load(std::memory_order_acquire)) return false;
  job_->volumes.clear();
  for (size_t i = 0; i < texts.size(); ++i) {
    // Empty texts are skipped without leaving gaps in the keys: "C:", "", "D:" becomes 0 for "C:"
    // and 1 for "D:". RunQueue relies on keys counting up from 0.
    if (!texts[i].empty()) job_->volumes[int(job_->volumes.size())] = std::move(texts[i]);
  }
  if (job_->volumes.empty()) return false;
  busy = true;
  paused = false;
  stopped = false;
  job_returned = false;
  job_->kind = kind;
  RECT client = {};
  if (map_ != nullptr) ::GetClientRect(map_->hwnd(), &client);
  job_->map_cells = GridForClient(client.right, client.bottom).cells();
  // Must stay the last store: its release pairs with the acquire in Work, so the job thread sees
  // the volumes, kind and cell count written above.
  job_->queued.store(true, std::memory_order_release);
  return true;
}

wxThread::ExitCode JobThread::Work() {
  for (;;) {
    const int stop = PollStopEvent(kQueuePoll);
    if (stop != 0) return 0;
    if (queued.load(std::memory_order_acquire)) RunQueue();
  }
}

void JobThread::RunQueue() {
  DefragEngineCalls& engine = defrag_engine_calls();
  state_.volume_count = uint32_t(volumes.size());
  state_.volumes_done = 0;
  for (uint32_t i = 0; i < state_.volume_count; ++i) {
    if (state_.stopped) break;
    const auto found = volumes.find(int(i));
    // Only the first character of the text counts, so an entry beginning with "C:" gives the
    // letter C.
    if (found != volumes.end()) letter = char(found->second[0]);
    int result = engine.validate_volume(letter);
    if (result == 0) result = engine.run_job(letter, kind, state_.repeat ? 1 : 0, map_cells);
    state_.job_returned = true;
    // A failed volume is not reported: the next one follows.
    ++state_.volumes_done;
  }
  // However the loop ended (a stop before the first volume too), the waiting stop may return.
  state_.job_returned = true;
  state_.RestorePriority();
  // Cleared before the notification, so the page already finds the control idle while handling it.
  state_.busy = false;
  ::SendMessageW(state_.dialog_window, WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_JOBS_DONE, 0);
  volumes.clear();
  // Falls last, after the map is cleared: until then QueueVolumeJobs refuses and cannot fill the
  // map from the window thread at the same time.
  queued.store(false, std::memory_order_release);
}

// Runs on the engine's calling thread. Each SendMessage waits until the window has handled it, so
// the pointers to the local title and snapshot stay valid as long as the receiver does not keep
// them.
void OnEngineProgress(job_progress* p, void*) {
  JobControlState* state = job_control();
  if (state == nullptr || p == nullptr) return;
  JobThread* job = state->job_thread();
  const char letter = char(std::toupper(static_cast<unsigned char>(job->letter.load())));
  const std::wstring title = JobTitle(letter, *p);
  ::SendMessageW(state->progress_window, WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_TITLE,
                 reinterpret_cast<LPARAM>(title.c_str()));
  // The analysis step of the other kinds leaves the taskbar alone.
  if (job->kind == JK_ANALYZE || p->current_operation != OP_ANALYSIS) {
    const auto share = TaskbarShare(state->volumes_done, state->volume_count, *p);
    defrag_module_hooks().taskbar_progress(state->progress_window, share.first, share.second);
  }
  VolumeJobSnapshot snapshot = MakeSnapshot(job->kind, *p, state->stopped);
  // Stored before the volume notification and the repaint, since both lead to readers of the
  // stored snapshot.
  state->snapshots.Store(job->letter, snapshot);
  ::SendMessageW(state->dialog_window, WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_VOLUME, LPARAM(job->letter.load()));
  if (ClusterMap* map = state->cluster_map()) ::InvalidateRect(map->hwnd(), nullptr, TRUE);
  // The page reads its own copy: the store may change after the send.
  ::SendMessageW(state->dialog_window, WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_STATISTICS,
                 reinterpret_cast<LPARAM>(&snapshot));
}

// The engine is paused simply by not returning from this query. After a resume it continues within
// one 300 ms sleep; 1 tells it to stop, 0 to go on.
int QueryEngineStop(void*) {
  JobControlState* state = job_control();
  if (state == nullptr) return 0;
  while (state->paused) ::Sleep(kPausePoll);
  return state->stopped ? 1 : 0;
}

void JobControlState::TogglePause() {
  const bool now_paused = !paused.load();
  paused = now_paused;
  if (!now_paused) {
    RestorePriority();
    return;
  }
  const HANDLE process = ::OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_INFORMATION, FALSE,
                                       ::GetCurrentProcessId());
  if (process == nullptr) {
    DebugText(L"cannot open current process");
    return;
  }
  const DWORD previous = ::GetPriorityClass(process);
  if (!::SetPriorityClass(process, IDLE_PRIORITY_CLASS)) {
    DebugText(L"cannot set process priority");
  } else if (previous != 0 && previous != IDLE_PRIORITY_CLASS) {
    DWORD none = 0;
    // Saves the class only if none is saved yet, so a repeated pause cannot replace the original.
    // A process that was idle already saves nothing, and resuming then leaves it idle.
    saved_priority_.compare_exchange_strong(none, previous);
  }
  ::CloseHandle(process);
}

void JobControlState::RestorePriority() {
  // The exchange takes the value and clears it in one step, so of the job thread and the window
  // thread only one restores it; 0 means nothing to restore.
  const DWORD previous = saved_priority_.exchange(0);
  if (previous != 0) ::SetPriorityClass(::GetCurrentProcess(), previous);
}

void JobControlState::StopAndWait() {
  // Stopped first: an engine thread leaving its pause must already see the stop.
  stopped = true;
  paused = false;
  RestorePriority();
  ::EnableWindow(progress_window, FALSE);
  while (!job_returned) {
    // The job thread sends messages to windows of this thread and waits for the answers. Without
    // serving them here both threads would wait for each other.
    ServeMessages();
    ::Sleep(1);
  }
  ::EnableWindow(progress_window, TRUE);
}

// True means that the command was started and has ended, not that CHKDSK succeeded. Lower-case
// letters are refused.
bool RunChkdsk(char letter, HWND window) {
  if (letter < 'A' || letter > 'Z') return false;
  // The system's own cmd.exe by its full name: a search would try the program's folder first.
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  // A length of MAX_PATH or more means that the buffer was too small. The 10 leaves room for
  // "\cmd.exe" and its terminator.
  if (length == 0 || length >= MAX_PATH - 10) return false;
  const std::wstring application = std::wstring(system, length) + L"\\cmd.exe";
  wchar_t command[1024];
  std::swprintf(command, 1024, L"cmd.exe /c CHKDSK %c: /F", letter);
  PROCESS_INFORMATION started = {};
  if (!defrag_module_hooks().start_process(application, command, started)) return false;
  // The window thread serves every other window of the suite: wait without stalling it.
  ::EnableWindow(window, FALSE);
  for (;;) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    // WAIT_OBJECT_0 + 1 reports waiting messages, which are served before the next wait. The end
    // of the process and a failed wait both leave the loop.
    if (woke != WAIT_OBJECT_0 + 1) break;
    ServeMessages();
  }
  ::EnableWindow(window, TRUE);
  DWORD code = 0;
  if (::GetExitCodeProcess(started.hProcess, &code) && code != 0) std::printf("command execute!\n");
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  return true;
}
