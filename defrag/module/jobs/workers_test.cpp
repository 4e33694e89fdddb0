// The page's workers and start-and-stop object outside a window: the folder and registry
// watchers, what ends them (the stop event, or failing to watch), and the out-of-memory question.
#include <windows.h>

#include <gtest/gtest.h>
#include <wx/init.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "defrag/module/jobs/app.h"
#include "defrag/module/jobs/module_seams.h"
#include "defrag/module/jobs/workers.h"
#include "testing/support/test_paths.h"
#include "testing/support/watchdog.h"

namespace {

std::mutex texts_lock;
std::vector<std::wstring> texts;

int Count(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(texts_lock);
  int count = 0;
  for (const std::wstring& t : texts) count += t == text;
  return count;
}

// How often a worker's hook was called; the test waits for a number of calls.
class Calls {
 public:
  void Add() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++value_;
    }
    changed_.notify_all();
  }
  // False when the count has not reached `wanted` within a limit that only catches a hang.
  bool Reach(int wanted) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return value_ >= wanted; });
  }
  int Value() {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    value_ = 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int value_ = 0;
};

Calls watch_requests;  // registry watches asked for
Calls folder_watches;  // folder watches armed, first and again

class Workers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wxInitialize());  // the workers are wx threads: this is their main thread
    texts.clear();
    watch_requests.Reset();
    folder_watches.Reset();
    defrag_module_hooks().debug_text = [](const wchar_t* text) {
      std::lock_guard<std::mutex> guard(texts_lock);
      texts.push_back(text);
    };
    WorkerStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(WorkerStopEvent, nullptr);
  }
  void TearDown() override {
    ::SetEvent(WorkerStopEvent);
    ::CloseHandle(WorkerStopEvent);
    WorkerStopEvent = nullptr;
    defrag_module_hooks() = SystemModuleHooks();
    wxUninitialize();
  }
};

TEST_F(Workers, EverySecondOptionsChangeIsAChangedConfiguration) {
  const std::filesystem::path folder = kvtest::scratch_dir();
  const std::filesystem::path options = folder / "options", file = options / "o.cfg";
  std::filesystem::remove_all(options);
  std::filesystem::create_directories(options);
  std::ofstream(file) << "x";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  defrag_module_hooks().watch_folder = [](const wchar_t* watched) {
    const HANDLE change = SystemModuleHooks().watch_folder(watched);
    folder_watches.Add();
    return change;
  };
  defrag_module_hooks().watch_folder_again = [](HANDLE change) {
    const bool armed = SystemModuleHooks().watch_folder_again(change);
    folder_watches.Add();
    return armed;
  };
  auto watcher = StartWorker<ConfigThread>();
  ASSERT_NE(watcher, nullptr);
  // Each write waits until the watcher is armed (again), so that each is one notification: one
  // write each, since making or truncating a file would be a second change.
  for (int change = 1; change <= 3; ++change) {
    if (!folder_watches.Reach(change)) {
      ADD_FAILURE() << "the watcher was not armed for change " << change;
      break;
    }
    const HANDLE out =
        ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(out, "x", 1, &written, nullptr);
    ::CloseHandle(out);
  }
  EXPECT_TRUE(folder_watches.Reach(4)) << "the third change woke the watcher";
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(watcher);
  std::filesystem::current_path(previous);
  EXPECT_EQ(Count(L"configuration tracking started"), 1);
  EXPECT_EQ(Count(L"configuration has been changed"), 1);
  EXPECT_EQ(folder_watches.Value(), 4);
}

// A watcher that cannot watch says why and ends without the stop event, having asked once.
TEST_F(Workers, AWatcherThatCannotWatchEndsAlone) {
  const std::filesystem::path folder = kvtest::scratch_dir() + "\\empty";  // no ".\options" in it
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  defrag_module_hooks().watch_key = [](HKEY, HANDLE) -> LONG {
    watch_requests.Add();
    return ERROR_ACCESS_DENIED;
  };
  const struct {
    const char* what;
    std::unique_ptr<Worker> (*start)();
    const wchar_t* failure;
    int watch_requests;
  } cases[] = {
      {"no options folder", [] { return std::unique_ptr<Worker>(StartWorker<ConfigThread>()); },
       L"FindFirstChangeNotification failed", 0},
      {"registry watch refused", [] { return std::unique_ptr<Worker>(StartWorker<BtdThread>()); },
       L"RegNotifyChangeKeyValue failed", 1},
  };
  for (const auto& c : cases) {
    texts.clear();
    watch_requests.Reset();
    std::unique_ptr<Worker> watcher = c.start();
    ASSERT_NE(watcher, nullptr) << c.what;
    kvtest::Watchdog watchdog(c.what, [] { ::SetEvent(WorkerStopEvent); });
    DeleteWorker(std::move(watcher));
    EXPECT_TRUE(watchdog.ended()) << c.what << ": ended only by the stop event";
    ::ResetEvent(WorkerStopEvent);
    EXPECT_EQ(Count(c.failure), 1) << c.what;
    EXPECT_EQ(watch_requests.Value(), c.watch_requests) << c.what;
  }
  std::filesystem::current_path(previous);
}

// Each change of a value of the Session Manager key wakes the boot registration tracker once,
// which then asks for the next change.
TEST_F(Workers, ARegistryWriteWakesTheBootRegistrationTracker) {
  defrag_module_hooks().watch_key = [](HKEY key, HANDLE changed) {
    const LONG result = SystemModuleHooks().watch_key(key, changed);
    watch_requests.Add();
    return result;
  };
  auto boot = StartWorker<BtdThread>();
  ASSERT_NE(boot, nullptr);
  EXPECT_TRUE(watch_requests.Reach(1));
  HKEY key = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  if (key != nullptr) {
    const DWORD one = 1;
    EXPECT_EQ(::RegSetValueExW(key, L"KorvalenWakeTest", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                               sizeof one),
              ERROR_SUCCESS);
    EXPECT_TRUE(watch_requests.Reach(2));
    ::RegDeleteValueW(key, L"KorvalenWakeTest");
    ::RegCloseKey(key);
    EXPECT_TRUE(watch_requests.Reach(3));
  }
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(boot);
  EXPECT_EQ(watch_requests.Value(), 3);
  EXPECT_EQ(Count(L"RegNotifyChangeKeyValue failed"), 0);
}

TEST_F(Workers, TheStopEventEndsThePollingWorkers) {
  auto list = StartWorker<ListThread>();
  auto boot = StartWorker<BtdThread>();
  auto config = StartWorker<ConfigThread>();
  ASSERT_TRUE(list && boot && config);
  // The list worker clears its request at its first time-out; it tells no one, so look.
  {
    kvtest::Watchdog watchdog("the list worker's first time-out", [] { ::SetEvent(WorkerStopEvent); });
    while (list->request && ::WaitForSingleObject(WorkerStopEvent, 1) == WAIT_TIMEOUT) {
    }
    EXPECT_TRUE(watchdog.ended());
  }
  EXPECT_FALSE(list->request);
  ::SetEvent(WorkerStopEvent);
  kvtest::Watchdog watchdog("the workers after the stop event");
  DeleteWorker(list);
  DeleteWorker(boot);
  DeleteWorker(config);
  EXPECT_TRUE(watchdog.ended());
  EXPECT_EQ(Count(L"boot registration tracking stopped"), 1);
}

TEST_F(Workers, OutOfMemoryRetriesOrEndsTheProcessWithCode3) {
  defrag_module_hooks().message_box = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDRETRY; };
  EXPECT_EQ(OnOutOfMemory(100), 1);
  defrag_module_hooks().message_box = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDCANCEL; };
  EXPECT_EXIT(OnOutOfMemory(100), ::testing::ExitedWithCode(3), "");
}

}  // namespace
