// The page's workers and start-and-stop object outside a window: the folder and registry
// watchers, how fast the stop event ends them, and the out-of-memory question.
#include <windows.h>

#include <gtest/gtest.h>
#include <wx/init.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "defrag/module/jobs/app.h"
#include "defrag/module/jobs/module_seams.h"
#include "defrag/module/jobs/workers.h"
#include "testing/support/test_paths.h"

namespace {

std::mutex texts_lock;
std::vector<std::wstring> texts;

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
  std::filesystem::create_directories(folder / "options");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // The file exists and is open before watching starts: creating a file gives Wine two events
  // (attributes, then the write) that may or may not merge into one notification, while one
  // write to an open file is always one.
  const HANDLE options = ::CreateFileW((folder / "options" / "o.cfg").c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(options, INVALID_HANDLE_VALUE);
  auto watcher = StartWorker<ConfigThread>();
  ASSERT_NE(watcher, nullptr);
  ::Sleep(200);
  for (int change = 0; change < 3; ++change) {
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(options, "x", 1, &written, nullptr));
    ::Sleep(400);
  }
  ::SetEvent(WorkerStopEvent);
  DeleteWorker(watcher);
  ::CloseHandle(options);
  std::filesystem::current_path(previous);
  EXPECT_EQ(Count(L"configuration tracking started"), 1);
  EXPECT_EQ(Count(L"configuration has been changed"), 1);
}

TEST_F(Workers, WithoutAnOptionsFolderTheWatcherEndsAlone) {
  const std::filesystem::path folder = kvtest::scratch_dir() + "\\empty";
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  auto watcher = StartWorker<ConfigThread>();
  ASSERT_NE(watcher, nullptr);
  DeleteWorker(watcher);  // returns without the stop event
  std::filesystem::current_path(previous);
  EXPECT_EQ(Count(L"FindFirstChangeNotification failed"), 1);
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
