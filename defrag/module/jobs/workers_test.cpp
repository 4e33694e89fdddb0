// The page's workers and start-and-stop object outside a window: the folder and registry
// watchers, what ends them (the stop event, or failing to watch), and the out-of-memory question.
#include <windows.h>

#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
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

namespace {

std::mutex texts_lock;
std::vector<std::wstring> texts;

std::atomic<int> watch_requests{0};

bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 300 && value != wanted; ++i) ::Sleep(10);
  return value == wanted;
}

int Count(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(texts_lock);
  int count = 0;
  for (const std::wstring& t : texts) count += t == text;
  return count;
}

class Workers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wxInitialize());  // the workers are wx threads: this is their main thread
    texts.clear();
    watch_requests = 0;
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
  auto watcher = StartWorker<ConfigThread>();
  ASSERT_NE(watcher, nullptr);
  ::Sleep(200);
  // One write each: making or truncating a file would be a second change when the watcher has
  // re-armed in between.
  for (int change = 0; change < 3; ++change) {
    const HANDLE out =
        ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(out, "x", 1, &written, nullptr);
    ::CloseHandle(out);
    ::Sleep(400);
  }
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(watcher);
  std::filesystem::current_path(previous);
  EXPECT_EQ(Count(L"configuration tracking started"), 1);
  EXPECT_EQ(Count(L"configuration has been changed"), 1);
}

// A watcher that cannot watch says why and ends without the stop event, having asked once.
TEST_F(Workers, AWatcherThatCannotWatchEndsAlone) {
  const std::filesystem::path folder = kvtest::scratch_dir() + "\\empty";  // no ".\options" in it
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  defrag_module_hooks().watch_key = [](HKEY, HANDLE) -> LONG {
    ++watch_requests;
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
    watch_requests = 0;
    std::unique_ptr<Worker> watcher = c.start();
    ASSERT_NE(watcher, nullptr) << c.what;
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 200 && !ended; ++i) ::Sleep(10);
      if (!ended) ::SetEvent(WorkerStopEvent);  // unhang the test; the checks below fail
    });
    const DWORD start = ::GetTickCount();
    DeleteWorker(std::move(watcher));
    ended = true;
    watchdog.join();
    ::ResetEvent(WorkerStopEvent);
    EXPECT_LT(::GetTickCount() - start, 1000u) << c.what;
    EXPECT_EQ(Count(c.failure), 1) << c.what;
    EXPECT_EQ(watch_requests, c.watch_requests) << c.what;
  }
  std::filesystem::current_path(previous);
}

// Each change of a value of the Session Manager key wakes the boot registration tracker once,
// which asks for the next change (and asks nothing more while nothing changes).
TEST_F(Workers, ARegistryWriteWakesTheBootRegistrationTracker) {
  defrag_module_hooks().watch_key = [](HKEY key, HANDLE changed) {
    ++watch_requests;
    return SystemModuleHooks().watch_key(key, changed);
  };
  auto boot = StartWorker<BtdThread>();
  ASSERT_NE(boot, nullptr);
  ASSERT_TRUE(WaitFor(watch_requests, 1));
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(::RegSetValueExW(key, L"KorvalenWakeTest", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
            ERROR_SUCCESS);
  EXPECT_TRUE(WaitFor(watch_requests, 2));
  ::RegDeleteValueW(key, L"KorvalenWakeTest");
  ::RegCloseKey(key);
  EXPECT_TRUE(WaitFor(watch_requests, 3));
  ::Sleep(300);
  EXPECT_EQ(watch_requests, 3);
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(boot);
  EXPECT_EQ(Count(L"RegNotifyChangeKeyValue failed"), 0);
}

TEST_F(Workers, TheStopEventEndsThePollingWorkersWithinAFewHundredMilliseconds) {
  auto list = StartWorker<ListThread>();
  auto boot = StartWorker<BtdThread>();
  auto config = StartWorker<ConfigThread>();
  ASSERT_TRUE(list && boot && config);
  ::Sleep(300);
  EXPECT_FALSE(list->request);  // cleared at its first time-out
  const DWORD start = ::GetTickCount();
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(list);
  DeleteWorker(boot);
  DeleteWorker(config);
  EXPECT_LT(::GetTickCount() - start, 400u);
  EXPECT_EQ(Count(L"boot registration tracking stopped"), 1);
}

TEST_F(Workers, OutOfMemoryRetriesOrEndsTheProcessWithCode3) {
  defrag_module_hooks().message_box = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDRETRY; };
  EXPECT_EQ(OnOutOfMemory(100), 1);
  defrag_module_hooks().message_box = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDCANCEL; };
  EXPECT_EXIT(OnOutOfMemory(100), ::testing::ExitedWithCode(3), "");
}

}  // namespace
