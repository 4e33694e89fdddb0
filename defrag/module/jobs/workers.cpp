/*
 * Runs the page's background workers and takes them down without blocking the window thread's
 * messages. The watchers share one shape: arm a change notification, wait on it in short slices,
 * and look at WorkerStopEvent between the slices. Whoever ends them sets that event first and then
 * calls DeleteWorker, which serves messages until Entry has set its flag.
 */
#include "defrag/module/jobs/workers.h"

#include "defrag/module/jobs/module_seams.h"
#include "defrag/native/nvx_boot.h"
#include "defrag/native/nvx_trace.h"

HANDLE WorkerStopEvent = nullptr;

wxThread::ExitCode Worker::Entry() {
  const ExitCode code = Work();
  // Set after Work has returned, so once DeleteWorker sees it the worker sends no more messages
  // and the plain Wait there cannot deadlock on one.
  left_entry_.store(true, std::memory_order_release);
  return code;
}

void ServeMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    // Sent messages are delivered by the look itself; a quit stays for the loop above us.
    if (msg.message == WM_QUIT) return;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void DeleteWorker(std::unique_ptr<Worker> worker) {
  if (worker == nullptr) return;
  // Joining at once could hang: a worker blocked in a synchronous send needs this thread to
  // answer. The wait below ends after 1 ms even without a message, so the flag is looked at again.
  while (!worker->left_entry()) {
    ServeMessages();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  worker->Wait();
}

// A failed wait is not 0 either, so loops that run while this gives 0 end on it as they do on a
// stop.
int PollStopEvent(DWORD milliseconds) {
  switch (::WaitForSingleObject(WorkerStopEvent, milliseconds)) {
    case WAIT_OBJECT_0: return 1;
    case WAIT_TIMEOUT: return 0;
    default:
      DebugText(L"synchronization failed");
      return -1;
  }
}

wxThread::ExitCode BtdThread::Work() {
  DebugText(L"boot registration tracking started");
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_NOTIFY, &key) != ERROR_SUCCESS) {
    DebugText(L"cannot open SMSS key");
    key = nullptr;
  } else if (HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr); changed == nullptr) {
    DebugText(L"cannot create event for SMSS key tracking");
  } else {
    // A registry notification fires once per request, so the outer loop asks again after a change.
    // The event resets itself when the inner wait takes it.
    while (PollStopEvent(1) == 0) {
      const LONG result = defrag_module_hooks().watch_key(key, changed);
      if (result != ERROR_SUCCESS) {
        ::SetLastError(DWORD(result));
        DebugText(L"RegNotifyChangeKeyValue failed");
        break;
      }
      // Until the key changes or the stop comes (a failed poll goes back to the outer test).
      while (PollStopEvent(1) == 0) {
        if (::WaitForSingleObject(changed, 100) == WAIT_OBJECT_0) {
          nvx_boot_command_registered();
          break;
        }
      }
    }
    ::CloseHandle(changed);
  }
  if (key != nullptr) ::RegCloseKey(key);
  DebugText(L"boot registration tracking stopped");
  return 0;
}

wxThread::ExitCode ConfigThread::Work() {
  DebugText(L"configuration tracking started");
  const HANDLE change = defrag_module_hooks().watch_folder(L".\\options");
  if (change == INVALID_HANDLE_VALUE) {
    DebugText(L"FindFirstChangeNotification failed");
  } else {
    uint64_t notifications = 0;
    while (PollStopEvent(1) == 0) {
      if (::WaitForSingleObject(change, 100) != WAIT_OBJECT_0) continue;
      // The count starts at 0: the first notification is silent, the second reports, the third is
      // silent again.
      if (notifications % 2 == 1) DebugText(L"configuration has been changed");
      ++notifications;
      if (!defrag_module_hooks().watch_folder_again(change)) {
        DebugText(L"FindNextChangeNotification failed");
        break;
      }
    }
    ::FindCloseChangeNotification(change);
  }
  nvx_trace(0, "INFO:  %s: configuration tracking stopped", "ConfigThread::Entry");
  return 0;
}

wxThread::ExitCode ListThread::Work() {
  while (PollStopEvent(200) == 0) request.store(false);
  return 0;
}
