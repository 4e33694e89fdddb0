// The defragmenter page in a host window under the test display: the job road on simulated
// volumes C, D and E through the real engine, pause and stop against an engine stand-in that
// reports until it is told to stop, the repair link, start-up failures and the painted pixels.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/module/controls/page_driver_test_support.h"
#include "defrag/module/jobs/cluster_map_window.h"
#include "defrag/module/jobs/job_control.h"
#include "defrag/module/jobs/job_texts.h"
#include "defrag/module/jobs/module_seams.h"
#include "module_contract/module_entry.h"
#include "defrag/module/page/velmora_dialog.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "drawing/tests/canvas_test_support.h"
#include "drawing/tests/contrast_test_support.h"
#include "testing/support/test_paths.h"
#include "testing/support/watchdog.h"
#include "toolkit/items/bk_window.h"
#include "toolkit/skins/item_states.h"

namespace {

// One call the page made to the engine. A validation has no kind, flags or cells and records them
// as 0, so whole sequences of both sorts can be compared at once.
struct Call {
  std::string what;
  char letter;
  int32_t kind;
  uint32_t flags;
  int32_t cells;
  bool operator==(const Call& o) const {
    return what == o.what && letter == o.letter && kind == o.kind && flags == o.flags && cells == o.cells;
  }
};
// Lets a failed comparison print the calls in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.what << " " << c.letter << " " << c.kind << " " << c.flags << " " << c.cells;
}

// Guards calls and taskbar, which the engine and taskbar hooks fill while a test may be reading
// them.
std::mutex calls_lock;
std::vector<Call> calls;
std::vector<std::wstring> boxes;
std::vector<std::pair<std::wstring, std::wstring>> processes;
std::vector<std::pair<uint64_t, uint64_t>> taskbar;
std::atomic<bool> administrator{true};
std::atomic<bool> event_fails{false};
std::atomic<bool> start_processes{false};  // really start what the page asks for
std::atomic<int> validation_c{0};
// The stand-in engine: reports every 10 ms until stopped, or `stand_in_reports` times.
std::atomic<bool> stand_in{false};
// At 10 ms a report the default lasts for hours, so such a job ends by being stopped. Tests that
// want it to finish by itself set a small number.
std::atomic<int> stand_in_reports{1000000};
std::atomic<int> stand_in_result{0};
// True from just before the engine call until it has returned, so a test can tell that a stop
// really waited for the engine.
std::atomic<bool> in_job{false};
std::atomic<bool> engine_paused_seen{false};

void Record(const Call& call) {
  std::lock_guard<std::mutex> guard(calls_lock);
  calls.push_back(call);
}

// Hands out a copy made under the lock, so the caller can compare it while a job goes on
// recording.
std::vector<Call> Calls() {
  std::lock_guard<std::mutex> guard(calls_lock);
  return calls;
}

int Validate(char letter) {
  Record({"validate", letter, 0, 0, 0});
  if (letter == 'C' && validation_c != 0) return validation_c;
  return stand_in ? 0 : defrag_validate_volume(letter);
}

// Plays the engine's side of a job on the calling thread. Before each report it asks whether to
// stop, and that question is also where a pause holds it. A last report with a nonzero completion
// status follows in either case: 1, or the negative result. With two reports wanted, the page gets
// 0 and 1 of 1000 clusters and then the final one.
int StandInJob(int32_t kind, int32_t cells) {
  // The progress structure only points at these cells, so they must live until the last report has
  // been handed over. Size 0 covers a negative count.
  std::vector<uint8_t> map(size_t(cells > 0 ? cells : 0), 4);
  job_progress p = {};
  p.current_operation = kind == JK_ANALYZE ? OP_ANALYSIS : OP_OPTIMIZATION;
  p.cluster_map = map.data();
  p.cluster_map_size = cells;
  p.clusters_to_process = 1000;
  for (int i = 0; i < stand_in_reports; ++i) {
    if (QueryEngineStop(nullptr)) break;
    // Wraps so that the count stays below clusters_to_process: after 999 comes 0 again.
    p.processed_clusters = uint64_t(i % 1000);
    OnEngineProgress(&p, nullptr);
    ::Sleep(10);
  }
  p.completion_status = stand_in_result < 0 ? stand_in_result.load() : 1;
  OnEngineProgress(&p, nullptr);
  return stand_in_result;
}

int RunJob(char letter, int32_t kind, uint32_t flags, int32_t cells) {
  Record({"run", letter, kind, flags, cells});
  // The flag surrounds both engines, so Running and the checks after a stop mean the same for
  // each.
  in_job = true;
  const int result = stand_in ? StandInJob(kind, cells) : defrag_run_job(letter, kind, flags, cells);
  in_job = false;
  return result;
}

// A volume on every letter, Z needing repair.
volume_entry* EveryLetter() {
  // 26 letters and one entry left zeroed, which ends the list. The memory comes from the engine's
  // own allocator, as a list from the real engine would.
  auto* list = static_cast<volume_entry*>(nvx_malloc(27 * sizeof(volume_entry), 0));
  std::memset(list, 0, 27 * sizeof(volume_entry));
  for (int i = 0; i < 26; ++i) {
    volume_entry& v = list[i];
    v.letter = char('A' + i);
    std::strcpy(v.fs_name, "NTFS");
    std::swprintf(v.label, 261, L"Volume %c", v.letter);
    // A gets 1 GiB, B 2 GiB and so on, so Z shows as 26.00 GB.
    v.total_bytes = uint64_t(i + 1) << 30;
    v.dirty = v.letter == 'Z';
  }
  return list;
}

using pagetest::Pump;
using pagetest::PumpUntil;

// 4096 clusters appear in the list as 16.00 MB, which is 4 KiB a cluster. The MFT zone covers
// clusters 64 to 576.
kvsim::VolumeConfig Config(const char16_t* label, bool dirty = false) {
  kvsim::VolumeConfig config;
  config.label = label;
  config.total_clusters = 4096;
  config.mft_zone_start = 64;
  config.mft_zone_end = 64 + 512;
  config.dirty = dirty;
  return config;
}

std::wstring ProgramFolder() {
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring folder(program, length);
  // Cuts at the last backslash and drops it too, so callers add their own before a file name.
  folder.resize(folder.rfind(L'\\'));
  return folder;
}

std::wstring SystemFolder() {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length);
}

// The recording chkdsk.exe in the prefix's system folder while it lives (Wine ships none); a
// chkdsk.exe that was there is put back afterwards.
class SystemChkdsk {
 public:
  // The members are initialised in the order of their declaration, and that order matters: the
  // existing file is moved aside before the copy, which would otherwise overwrite it.
  SystemChkdsk()
      : target_(SystemFolder() + L"\\chkdsk.exe"),
        saved_(target_ + L".korvalen-saved"),
        had_one_(::MoveFileExW(target_.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE),
        installed_(::CopyFileW((ProgramFolder() + L"\\recording_chkdsk.exe").c_str(), target_.c_str(), FALSE) !=
                   FALSE) {}
  ~SystemChkdsk() {
    ::DeleteFileW(target_.c_str());
    // Done only when a file was really moved aside. If there was none, deleting the copy already
    // restores the folder.
    if (had_one_) ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  bool installed() const { return installed_; }

 private:
  const std::wstring target_, saved_;
  const bool had_one_, installed_;
};

// Read in binary so that line ends are compared as they were written. A file that cannot be opened
// gives an empty text, which then fails the comparison.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads what is really on the screen at a client position, so the window must be shown and not
// covered there.
COLORREF ScreenPixel(HWND window, int x, int y) {
  POINT at = {x, y};
  ::ClientToScreen(window, &at);
  const HDC screen = ::GetDC(nullptr);
  const COLORREF colour = ::GetPixel(screen, at.x, at.y);
  ::ReleaseDC(nullptr, screen);
  return colour;
}

class DefragPage : public ::testing::Test {
 protected:
  // Once for the whole suite: a page made directly, without the module's CreatePanel, still needs
  // the language, skins and styles to be loaded.
  static void SetUpTestSuite() { PrepareModuleWindow(); }
  void SetUp() override {
    {
      std::lock_guard<std::mutex> guard(calls_lock);
      calls.clear();
    }
    boxes.clear();
    processes.clear();
    taskbar.clear();
    administrator = true;
    event_fails = false;
    start_processes = false;
    validation_c = 0;
    stand_in = false;
    stand_in_reports = 1000000;
    stand_in_result = 0;
    saved_engine_ = defrag_engine_calls();
    defrag_engine_calls().validate_volume = Validate;
    defrag_engine_calls().run_job = RunJob;
    DefragModuleHooks& hooks = defrag_module_hooks();
    hooks.is_administrator = [] { return administrator.load(); };
    hooks.create_stop_event = []() -> HANDLE {
      return event_fails ? nullptr : ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    };
    // Answers OK at once. A real box would wait for a user and hang the test.
    hooks.message_box = [](HWND, const wchar_t* text, const wchar_t*, UINT) {
      boxes.push_back(text);
      return IDOK;
    };
    // Recorded before the decision, so a test sees the request even when nothing is started.
    // Without start_processes the page is told that the start failed.
    hooks.start_process = [](const std::wstring& application, std::wstring command, PROCESS_INFORMATION& started) {
      processes.emplace_back(application, command);
      return start_processes && SystemModuleHooks().start_process(application, command, started);
    };
    hooks.taskbar_progress = [](HWND, uint64_t completed, uint64_t total) {
      std::lock_guard<std::mutex> guard(calls_lock);
      taskbar.emplace_back(completed, total);
    };
    c_ = std::make_unique<kvsim::Volume>(Config(u"SYSTEM"));
    // The percent signs here and in the next label would garble the row if a label were ever used
    // as a format string. E is also the volume that needs repair.
    d_ = std::make_unique<kvsim::Volume>(Config(u"DATA 100%"));
    e_ = std::make_unique<kvsim::Volume>(Config(u"\u00c9t\u00e9 %s%n", true));
    for (kvsim::Volume* volume : {c_.get(), d_.get(), e_.get()}) {
      // The metafiles must be in place before finalize, and the volume finished before it is
      // mounted below.
      kvsim::add_ntfs_metafiles(*volume);
      volume->finalize();
    }
    // The engine's folder beside the program: the temporary folder is on C:, which is simulated.
    ::SetEnvironmentVariableW(L"ZP_INSTALL_DIR", ProgramFolder().c_str());
    ::SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", L"1");
    mounts_.push_back(std::make_unique<kvsim::Mount>('C', *c_));
    mounts_.push_back(std::make_unique<kvsim::Mount>('D', *d_));
    mounts_.push_back(std::make_unique<kvsim::Mount>('E', *e_));
    ASSERT_NE(host_.Create(), nullptr);
  }
  void Open() {
    page_ = std::make_unique<CVelmoraDlg>();
    ASSERT_NE(page_->CreateToolkitDialog(host_.hwnd(), nullptr), nullptr);
    page_->SetHostWindow(host_.hwnd());
    ::SetWindowPos(page_->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    Pump(50);
  }
  // Destroys the window before the object that handles its messages. It does nothing when no page
  // is open, so a test may close the page itself before TearDown does.
  void Close() {
    if (page_ != nullptr && page_->hwnd() != nullptr) ::DestroyWindow(page_->hwnd());
    page_.reset();
  }
  void TearDown() override {
    // The page goes first: its workers may still be using the mounted volumes and the replaced
    // calls, which are taken away next.
    Close();
    mounts_.clear();
    defrag_engine_calls() = saved_engine_;
    defrag_module_hooks() = SystemModuleHooks();
    ::SetEnvironmentVariableW(L"ZP_INSTALL_DIR", nullptr);
    ::SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", nullptr);
    ::SetEnvironmentVariableW(L"KORVALEN_CHKDSK_RECORD", nullptr);
  }
  // Finds the row by the first character of its text, since row numbers depend on which volumes
  // the engine lists. Gives -1 for a letter without a row.
  int RowOf(char letter) {
    for (int row = 0; row < page_->list().RowCount(); ++row) {
      if (page_->list().GetRowData(row)->cells[0].text[0] == wchar_t(letter)) return row;
    }
    return -1;
  }
  // A click toggles the square, so this suits a row that is not yet ticked; the last check catches
  // a click that cleared the tick. A failed assertion leaves this helper but not the test that
  // called it.
  void Tick(char letter) {
    const int row = RowOf(letter);
    ASSERT_GE(row, 0) << letter;
    pagetest::ClickCheckSquare(page_->list(), page_->GetViewWindow(), kVolumeListId, row);
    ASSERT_NE(page_->list().GetCheckState(row), 0) << letter;
  }
  // Sends the page the notification of a clicked item directly. It skips the mouse and the item's
  // disabled state, so a test can also deliver a click that the greyed button would not accept.
  void Click(int item) {
    BkNotifyItemClick click = {};
    click.hdr = {page_->GetViewWindow(), TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK};
    click.item_id = item;
    ::SendMessageW(page_->hwnd(), WM_NOTIFY, TOOLKIT_NOTIFY_ID, reinterpret_cast<LPARAM>(&click));
  }
  int State(int item) { return page_->view().FindItemById(item)->state(); }
  // The busy state: the five start buttons are off while Pause and Stop are on. It is not the
  // plain opposite of Idle, since a mixed state makes both false.
  bool JobButtonsDisabled() {
    for (int id : {kAnalyseButton, kDefragButton, kFullOptButton, kMftOptButton, kQuickOptButton}) {
      if (!(State(id) & ITEM_STATE_DISABLED)) return false;
    }
    return (State(kPauseButton) & ITEM_STATE_DISABLED) == 0 && (State(kStopButton) & ITEM_STATE_DISABLED) == 0;
  }
  bool Idle() {
    for (int id : {kAnalyseButton, kDefragButton, kFullOptButton, kMftOptButton, kQuickOptButton}) {
      if (State(id) & ITEM_STATE_DISABLED) return false;
    }
    return (State(kPauseButton) & ITEM_STATE_DISABLED) && (State(kStopButton) & ITEM_STATE_DISABLED);
  }
  // The letter must have a row; there is no check for the -1 of RowOf.
  std::wstring Cell(char letter, int column) { return page_->list().GetRowData(RowOf(letter))->cells[size_t(column)].text; }
  bool Running() { return !Calls().empty() && in_job; }

  // Declared first so that it is destroyed last, after the page inside it. Likewise the mounts
  // stand below the volumes they refer to and are destroyed before them.
  pagetest::Host host_;
  std::unique_ptr<CVelmoraDlg> page_;
  std::unique_ptr<kvsim::Volume> c_, d_, e_;
  std::vector<std::unique_ptr<kvsim::Mount>> mounts_;
  DefragEngineCalls saved_engine_;
};

TEST_F(DefragPage, RowsShowEveryVolumeWithItsTexts) {
  Open();
  RECT client;
  ::GetClientRect(page_->hwnd(), &client);
  EXPECT_EQ(client.right, 780);
  EXPECT_EQ(client.bottom, 430);
  ASSERT_NE(job_control(), nullptr);
  ASSERT_GE(RowOf('C'), 0);
  EXPECT_EQ(Cell('C', 0), L"C: [NTFS]-SYSTEM");
  EXPECT_EQ(Cell('D', 0), L"D: [NTFS]-DATA 100%");
  EXPECT_EQ(Cell('E', 0), L"E: [NTFS]-\u00c9t\u00e9 %s%n");
  EXPECT_EQ(Cell('C', 1), L"OK");
  EXPECT_EQ(Cell('E', 1), L"Disk needs to be repaired");
  EXPECT_EQ(page_->list().GetRowData(RowOf('E'))->cells[1].kind, CELL_LINK);
  EXPECT_EQ(Cell('C', 2), L"Unknown");
  EXPECT_EQ(Cell('C', 3), L"16.00 MB");
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(page_->view().FindItemById(kGoOnButton)->IsItemVisible(false));
}

// Made inside a hidden window, as the main window makes it at start, the page lists the volumes
// when it is shown or, at the latest, once the thread has nothing but timers left to handle.
TEST_F(DefragPage, APageMadeHiddenListsTheVolumesWhenShownOrAfterThePaints) {
  // Both rounds start from a hidden host, so the new page cannot be visible and its list must be
  // empty at first.
  for (const bool shown_first : {true, false}) {
    SCOPED_TRACE(shown_first ? "shown" : "left hidden");
    ::ShowWindow(host_.hwnd(), SW_HIDE);
    page_ = std::make_unique<CVelmoraDlg>();
    ASSERT_NE(page_->CreateToolkitDialog(host_.hwnd(), nullptr), nullptr);
    EXPECT_EQ(page_->list().RowCount(), 0);
    // The page is hidden on its own account first. Showing the host then leaves it invisible,
    // which proves that the rows come with the page's own showing.
    if (shown_first) {
      ::ShowWindow(page_->hwnd(), SW_HIDE);
      ::ShowWindow(host_.hwnd(), SW_SHOWNA);
      EXPECT_EQ(page_->list().RowCount(), 0);
      ::ShowWindow(page_->hwnd(), SW_SHOW);
      EXPECT_GE(RowOf('C'), 0);
    } else {
      EXPECT_TRUE(pagetest::PumpUntil([&] { return page_->list().RowCount() > 0; }));
    }
    EXPECT_GE(RowOf('E'), 0);
    EXPECT_EQ(Cell('E', 1), L"Disk needs to be repaired");
    // Listed once: a later showing keeps the rows and their ticks.
    Tick('C');
    ::ShowWindow(page_->hwnd(), SW_HIDE);
    ::ShowWindow(page_->hwnd(), SW_SHOW);
    pagetest::Pump(50);
    // Listing the volumes a second time would have made new rows without the tick.
    EXPECT_NE(page_->list().GetCheckState(RowOf('C')), 0);
    Close();
    ::ShowWindow(host_.hwnd(), SW_SHOWNA);
  }
}

TEST_F(DefragPage, FullOptimizationRunsTheTickedVolumesInOrderThenGoesIdle) {
  Open();
  Tick('C');
  Tick('E');
  Click(kFullOptButton);
  ASSERT_EQ(page_->ticked_volumes().size(), 2u);
  // The text kept for the job has no hyphen after the file system, unlike the row's "C:
  // [NTFS]-SYSTEM".
  EXPECT_EQ(page_->ticked_volumes()[0], L"C: [NTFS] SYSTEM");
  EXPECT_TRUE(JobButtonsDisabled());
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  // C is validated and run before E is validated, so the queue is handled volume by volume. The
  // 4818 cells are what the map can show: 146 columns times 33 rows.
  const std::vector<Call> expected = {{"validate", 'C', 0, 0, 0}, {"run", 'C', JK_FULL_OPTIMIZE, 0, 4818},
                                      {"validate", 'E', 0, 0, 0}, {"run", 'E', JK_FULL_OPTIMIZE, 0, 4818}};
  EXPECT_EQ(Calls(), expected);
  // Each row shows its volume's final report (whatever the engine made of the job).
  for (char letter : {'C', 'E'}) {
    VolumeJobSnapshot final_report;
    ASSERT_TRUE(job_control()->snapshots.CopyOf(letter, final_report));
    EXPECT_NE(final_report.progress.completion_status, 0);
    // The expected text is built from the stored final report, since the result of the real engine
    // is not fixed here. Widening it character by character is enough for plain ASCII.
    EXPECT_EQ(Cell(letter, 1), std::wstring(L"") + [&] {
      const std::string text = VolumeStatusText(JK_FULL_OPTIMIZE, false, final_report.progress);
      return std::wstring(text.begin(), text.end());
    }());
  }
  EXPECT_EQ(Cell('D', 1), L"OK");
  VolumeJobSnapshot snapshot;
  // The current snapshot is that of the volume reported last, whose file count the statistics must
  // show.
  ASSERT_TRUE(job_control()->snapshots.CopyCurrent(snapshot));
  EXPECT_EQ(snapshot.map.size(), 4818u);
  EXPECT_EQ(page_->view().FindItemById(13623)->inner_text(),
            std::to_wstring(snapshot.progress.files) + L" Files");
}

// No list from the engine, or an empty one: no rows, and a job button asks for a selection.
TEST_F(DefragPage, NoVolumesLeaveTheListEmpty) {
  // The page must treat a missing list and a list holding nothing but its end mark alike.
  volume_entry* (*const lists[])() = {
      []() -> volume_entry* { return nullptr; },
      [] {
        void* list = nvx_malloc(sizeof(volume_entry), 0);  // the end mark alone
        return static_cast<volume_entry*>(std::memset(list, 0, sizeof(volume_entry)));
      },
  };
  for (auto* list : lists) {
    boxes.clear();
    // Replaced before Open, because the page asks for the volumes when it is shown.
    defrag_engine_calls().list_volumes = list;
    Open();
    EXPECT_EQ(page_->list().RowCount(), 0);
    Click(kAnalyseButton);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Please make some selections !"});
    EXPECT_TRUE(Idle());
    Close();
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DefragPage, TwentySixVolumesFillTheListAndTheirJobsTheMap) {
  stand_in = true;
  stand_in_reports = 2;
  defrag_engine_calls().list_volumes = EveryLetter;
  Open();
  ASSERT_EQ(page_->list().RowCount(), 26);
  EXPECT_EQ(Cell('A', 0), L"A: [NTFS]-Volume A");
  EXPECT_EQ(Cell('Z', 0), L"Z: [NTFS]-Volume Z");
  EXPECT_EQ(Cell('Z', 1), L"Disk needs to be repaired");
  EXPECT_EQ(Cell('Z', 3), L"26.00 GB");
  Tick('A');
  Tick('Z');
  Click(kAnalyseButton);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  const std::vector<Call> expected = {{"validate", 'A', 0, 0, 0}, {"run", 'A', JK_ANALYZE, 0, 4818},
                                      {"validate", 'Z', 0, 0, 0}, {"run", 'Z', JK_ANALYZE, 0, 4818}};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(Cell('A', 1), L"Analyzed");
  EXPECT_EQ(Cell('Z', 1), L"Analyzed");
  VolumeJobSnapshot last;
  ASSERT_TRUE(job_control()->snapshots.CopyCurrent(last));
  EXPECT_EQ(last.map.size(), 4818u);
  const HWND map = job_control()->cluster_map()->hwnd();
  ::RedrawWindow(map, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  // The last cell has column 145 and row 32. At 5 pixels a cell its inside spans x 726 to 729 and
  // y 161 to 164, so this is its lower right pixel.
  EXPECT_EQ(ScreenPixel(map, 729, 164), kCellColourTable[4]);  // the stand-in's cells, to the last
}

TEST_F(DefragPage, NothingTickedShowsTheBoxAndChangesNothing) {
  Open();
  Click(kAnalyseButton);
  EXPECT_EQ(boxes, std::vector<std::wstring>{L"Please make some selections !"});
  EXPECT_TRUE(Idle());
  // Gives a wrongly queued job time to reach the engine before the list of calls is checked.
  Pump(300);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DefragPage, FailedValidationSkipsToTheNextVolume) {
  validation_c = -5;
  Open();
  Tick('C');
  Tick('D');
  Click(kAnalyseButton);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  // C has no run after its refused validation, and the refusal does not end the queue.
  const std::vector<Call> expected = {{"validate", 'C', 0, 0, 0}, {"validate", 'D', 0, 0, 0},
                                      {"run", 'D', JK_ANALYZE, 0, 4818}};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(Cell('C', 1), L"OK");  // no report: the row keeps what it showed
  EXPECT_EQ(Cell('D', 1), L"Analyzed");
  std::lock_guard<std::mutex> guard(calls_lock);
  EXPECT_FALSE(taskbar.empty());  // an analysis-only job moves the taskbar
}

TEST_F(DefragPage, AFailedJobSaysSoInItsRow) {
  stand_in = true;
  stand_in_reports = 2;
  stand_in_result = -4;
  Open();
  Tick('D');
  Click(kDefragButton);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Cell('D', 1), L"Failed, error -4");
}

TEST_F(DefragPage, ASecondRequestWhileBusyIsDroppedAndTheButtonsStay) {
  stand_in = true;
  Open();
  Tick('C');
  Click(kDefragButton);
  // The second click has to come while the engine is inside a job, not merely queued.
  ASSERT_TRUE(PumpUntil([&] { return Running(); }));
  Click(kAnalyseButton);
  EXPECT_TRUE(JobButtonsDisabled());
  // The first report reaches the taskbar in its own time.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> guard(calls_lock);
    return !taskbar.empty();
  }));
  // The validation and the run of C. A second request that was queued or started would add to
  // them.
  EXPECT_EQ(Calls().size(), 2u);
  {
    std::lock_guard<std::mutex> guard(calls_lock);
    EXPECT_EQ(taskbar.front(), std::make_pair(uint64_t(0), uint64_t(1000)));
  }
  Click(kStopButton);
  // Checked without handling further messages: the stop must have waited for the engine and reset
  // the buttons before the click returned.
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(in_job);
}

// The page goes busy only when the job control took the queue: a request dropped because the
// worker has not yet released its last queue leaves the page idle (it would never hear back).
TEST_F(DefragPage, ADroppedRequestLeavesThePageIdle) {
  Open();
  Tick('C');
  // Sets by hand the short moment in which the worker still holds its last queue, which a test
  // could hardly hit by timing.
  job_control()->job_thread()->queued = true;
  page_->OnJobButton(JK_ANALYZE);
  EXPECT_TRUE(Idle());
  job_control()->job_thread()->queued = false;
}

// A stop right after a job button, before the worker takes the queue, must still return.
TEST_F(DefragPage, StopRightAfterAJobButtonReturns) {
  stand_in = true;
  Open();
  Tick('C');
  Tick('D');
  Click(kQuickOptButton);
  {
    // Unhangs the test if the stop waits for a job that never returns; the check below fails.
    kvtest::Watchdog watchdog("the stop", [] { job_control()->job_returned = true; });
    Click(kStopButton);
    EXPECT_TRUE(watchdog.ended());
  }
  EXPECT_TRUE(Idle());
  // Long enough for a worker that still held the queue to begin it. Not even a validation may
  // follow.
  Pump(400);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DefragPage, PauseHoldsTheEngineAndStopWhilePausedEndsTheQueue) {
  stand_in = true;
  Open();
  // A pause lowers the whole process to idle priority, so the value from before is needed to check
  // that going on and stopping both restore it.
  const DWORD priority = ::GetPriorityClass(::GetCurrentProcess());
  Tick('C');
  Tick('D');
  Click(kDefragButton);
  ASSERT_TRUE(PumpUntil([&] { return Running(); }));
  Click(kPauseButton);
  EXPECT_TRUE(page_->view().FindItemById(kGoOnButton)->IsItemVisible(false));
  EXPECT_FALSE(page_->view().FindItemById(kPauseButton)->IsItemVisible(false));
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), DWORD(IDLE_PRIORITY_CLASS));
  Pump(100);
  Click(kGoOnButton);
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), priority);
  EXPECT_TRUE(page_->view().FindItemById(kPauseButton)->IsItemVisible(false));
  // Paused a second time, so that the stop below meets an engine held inside its stop question. It
  // must release the engine as well as end it.
  Click(kPauseButton);
  Pump(400);
  EXPECT_TRUE(in_job);  // held in the stop check
  {
    kvtest::Watchdog watchdog("the stop while paused");
    Click(kStopButton);
  }
  EXPECT_FALSE(in_job);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), priority);
  Pump(400);
  // Stopping ends the queue and not just the job of C: D was ticked but is not even validated.
  for (const Call& call : Calls()) EXPECT_NE(call.letter, 'D');
}

TEST_F(DefragPage, ClosingMidJobEndsEveryWorker) {
  stand_in = true;
  Open();
  Tick('C');
  Click(kFullOptButton);
  ASSERT_TRUE(PumpUntil([&] { return Running(); }));
  {
    kvtest::Watchdog watchdog("closing the page mid-job");
    Close();
  }
  // Both are checked straight after closing: the job control is gone, and the engine call had
  // returned before its workers were deleted.
  EXPECT_EQ(job_control(), nullptr);
  EXPECT_FALSE(in_job);
}

// Through the system's cmd.exe to the chkdsk.exe it finds in the system folder.
TEST_F(DefragPage, RepairLinkRunsChkdskOnlyWhenIdleAndRebuildsTheRows) {
  SystemChkdsk chkdsk;
  ASSERT_TRUE(chkdsk.installed());
  const std::filesystem::path record = std::filesystem::path(kvtest::scratch_dir()) / "chkdsk-record.txt";
  // A record left by an earlier run would satisfy the comparison below without CHKDSK having run.
  std::filesystem::remove(record);
  ::SetEnvironmentVariableW(L"KORVALEN_CHKDSK_RECORD", record.wstring().c_str());
  start_processes = true;
  stand_in = true;
  Open();
  const HWND view = page_->GetViewWindow();
  const int row = RowOf('E');
  // Only the status column, column 1, holds the repair link; a click reported for its neighbours
  // must start nothing.
  for (LPARAM column : {0, 2}) ::SendMessageW(page_->hwnd(), WM_LISTVIEW_LINK_CLICK, WPARAM(row), column);
  EXPECT_TRUE(processes.empty());

  // While CHKDSK runs, the window thread still answers other threads, with the page disabled.
  // CHKDSK runs until it is released, so an answer can only come while it runs (the limits only
  // catch a hang).
  const std::wstring hold = L"KorvalenChkdsk-" + std::to_wstring(::GetCurrentProcessId());
  // Both events stay set once they are set, so it does not matter which side begins to wait first.
  // The process id in the name keeps two test runs apart.
  const HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, (hold + L".started").c_str());
  const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, (hold + L".release").c_str());
  ASSERT_TRUE(started != nullptr && release != nullptr);
  ::SetEnvironmentVariableW(L"KORVALEN_CHKDSK_HOLD", hold.c_str());
  std::atomic<bool> ran{false}, answered{false}, disabled{false};
  // The link message below does not return until CHKDSK has ended, so this thread cannot release
  // it. A second one waits for its start, asks the window for an answer, and then lets it go.
  std::thread other_window([&] {
    ran = ::WaitForSingleObject(started, 30000) == WAIT_OBJECT_0;
    DWORD_PTR result = 0;
    // An empty message still needs the window's thread to take it, so an answer proves that the
    // thread is not simply blocked on the process.
    answered = ::SendMessageTimeoutW(page_->hwnd(), WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result) != 0;
    // Read before the release, since the page is enabled again as soon as CHKDSK has ended.
    disabled = !::IsWindowEnabled(view);
    ::SetEvent(release);
  });
  ::SendMessageW(page_->hwnd(), WM_LISTVIEW_LINK_CLICK, WPARAM(row), 1);
  other_window.join();
  ::SetEnvironmentVariableW(L"KORVALEN_CHKDSK_HOLD", nullptr);
  ::CloseHandle(started);
  ::CloseHandle(release);
  EXPECT_TRUE(ran);
  EXPECT_EQ(FileText(record), "E: /F\n");
  EXPECT_TRUE(answered);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(::IsWindowEnabled(view));
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0].first, SystemFolder() + L"\\cmd.exe");
  EXPECT_EQ(processes[0].second, L"cmd.exe /c CHKDSK E: /F");

  Tick('C');
  Click(kAnalyseButton);
  // Waits until the row of C shows progress, so that its return to "OK" below can only come from
  // rebuilding the rows.
  ASSERT_TRUE(PumpUntil([&] { return Running() && Cell('C', 1) != L"OK"; }));
  ::SendMessageW(page_->hwnd(), WM_LISTVIEW_LINK_CLICK, WPARAM(RowOf('E')), 1);
  // The busy page starts no second process, and the record checked at the end still holds a single
  // line.
  EXPECT_EQ(processes.size(), 1u);
  EXPECT_EQ(Cell('C', 1), L"OK");  // rebuilt, though busy
  // The texts came back with the rows: the next job still finds its volume.
  Click(kStopButton);
  // The rebuilt rows have lost their ticks, so C must be ticked again.
  Tick('C');
  stand_in_reports = 1;
  Click(kAnalyseButton);
  EXPECT_TRUE(JobButtonsDisabled());
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(FileText(record), "E: /F\n");
}

TEST_F(DefragPage, ReturnHomeAsksTheHostWhateverTheJobState) {
  Open();
  Click(60001);
  EXPECT_EQ(host_.requests, std::vector<WPARAM>{SHELL_SHOW_HOME});
}

TEST_F(DefragPage, NoAdministratorOrNoEventLeavesThePageWithoutJobControl) {
  for (int failure = 0; failure < 2; ++failure) {
    // The first round lacks the rights but could make the event; the second has the rights but no
    // event. Each failure thus shows its own box.
    administrator = failure != 0;
    event_fails = failure == 1;
    boxes.clear();
    Open();
    EXPECT_EQ(job_control(), nullptr);
    EXPECT_EQ(boxes, std::vector<std::wstring>{failure == 0 ? L"Administrative rights are needed to run the program!"
                                                            : L"Cannot create synchronization event!"});
    // The list still works without a job control, and the three clicks must cope with its absence
    // and leave the buttons idle.
    Tick('C');
    Click(kAnalyseButton);
    Click(kPauseButton);
    Click(kStopButton);
    EXPECT_TRUE(Idle());
    Close();
  }
}

TEST_F(DefragPage, MapDrawsTheGridAndTheSnapshotsCells) {
  Open();
  ClusterMap* map = job_control()->cluster_map();
  RECT place;
  ::GetWindowRect(map->hwnd(), &place);
  ::MapWindowPoints(nullptr, page_->GetViewWindow(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 20);
  EXPECT_EQ(place.top, 195);
  EXPECT_EQ(place.right - place.left, 735);
  EXPECT_EQ(place.bottom - place.top, 170);

  std::vector<uint8_t> cells(4818, CELL_FREE);
  cells[0] = CELL_MFT;
  cells[1] = CELL_FRAGMENTED;
  cells[146] = CELL_DIRECTORY;  // first cell of the second row
  cells[4817] = CELL_SYSTEM;
  cells[2] = 200;  // no colour: not drawn
  job_progress p = {};
  p.cluster_map = cells.data();
  p.cluster_map_size = int32_t(cells.size());
  // Stored directly, without a job, so that the colour of each cell is known in advance.
  job_control()->snapshots.Store('C', MakeSnapshot(JK_ANALYZE, p, false));
  ::RedrawWindow(map->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  Pump(50);
  const HWND w = map->hwnd();
  // Grid lines lie on multiples of 5, up to x 730 and y 165. A cell in column c and row r fills x
  // 5c+1 to 5c+4 and y 5r+1 to 5r+4. So (7, 4) is in cell 1, (1, 6) in cell 146, which begins row
  // 1, and (12, 2) in cell 2.
  EXPECT_EQ(ScreenPixel(w, 0, 2), RGB(0, 0, 0));
  EXPECT_EQ(ScreenPixel(w, 5, 2), RGB(0, 0, 0));
  EXPECT_EQ(ScreenPixel(w, 730, 2), RGB(0, 0, 0));
  EXPECT_EQ(ScreenPixel(w, 2, 165), RGB(0, 0, 0));
  EXPECT_EQ(ScreenPixel(w, 2, 2), kCellColourTable[CELL_MFT]);
  EXPECT_EQ(ScreenPixel(w, 7, 4), kCellColourTable[CELL_FRAGMENTED]);
  EXPECT_EQ(ScreenPixel(w, 1, 6), kCellColourTable[CELL_DIRECTORY]);
  EXPECT_EQ(ScreenPixel(w, 729, 164), kCellColourTable[CELL_SYSTEM]);
  EXPECT_EQ(ScreenPixel(w, 12, 2), RGB(255, 255, 255));  // the value 200
  EXPECT_EQ(ScreenPixel(w, 17, 2), RGB(255, 255, 255));  // free
  EXPECT_EQ(ScreenPixel(w, 733, 100), RGB(255, 255, 255));  // past the last column

  // Ten pixels wider: only the new strip is blackened before the next paint.
  ::SetWindowPos(w, nullptr, 0, 0, 745, 170, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
  const HDC screen = ::GetDC(nullptr);
  // The erase message is sent with a bitmap of the test's own, so that its effect is seen alone,
  // without the paint that would cover it on the screen.
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 745, 170);
  ::ReleaseDC(nullptr, screen);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  const RECT all = {0, 0, 745, 170};
  ::FillRect(memory, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SendMessageW(w, WM_ERASEBKGND, WPARAM(memory), 0);
  // The old width was 735, so the new strip is x 735 to 744. The white filled in beforehand must
  // survive to its left, or the map would flicker on each resize.
  for (int x : {735, 740, 744}) EXPECT_EQ(::GetPixel(memory, x, 100), RGB(0, 0, 0)) << x;
  for (int x : {0, 400, 734}) EXPECT_EQ(::GetPixel(memory, x, 100), RGB(255, 255, 255)) << x;
  ::FillRect(memory, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SendMessageW(w, WM_ERASEBKGND, WPARAM(memory), 0);  // no growth since: nothing blackened
  EXPECT_EQ(::GetPixel(memory, 740, 100), RGB(255, 255, 255));
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

// The job buttons' pictograms are told apart by shape and colour while idle, and are all grey
// while a job runs.
TEST_F(DefragPage, JobButtonsShowDistinctPictogramsGreyedWhileBusy) {
  stand_in = true;
  Open();
  // Left edges of the five buttons in the page; a square of 26 by 26 pixels is compared from each.
  const int xs[] = {575, 600, 625, 650, 675};
  struct Button {
    std::vector<uint32_t> pixels;
    int coloured = 0;  // pixels whose channels differ by more than a grey's would
  };
  // Handles waiting messages first, so that the buttons are repainted in their new state before
  // the screen is copied.
  const auto buttons = [&] {
    Pump(50);
    kvtest::Canvas shot(780, 430);
    EXPECT_TRUE(shot.CopyFromScreen(page_->GetViewWindow()));
    std::vector<Button> seen;
    for (int left : xs) {
      Button button;
      for (int y = 45; y < 45 + 26; ++y) {
        for (int x = left; x < left + 26; ++x) {
          const uint32_t c = shot.pixel(x, y);
          const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
          button.pixels.push_back(c);
          // Adds one when the strongest and weakest channel differ by more than 24. A pixel of
          // 200, 180, 170 differs by 30 and counts; a grey with three equal channels does not.
          button.coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
        }
      }
      seen.push_back(button);
    }
    return seen;
  };
  const std::vector<Button> idle = buttons();
  for (size_t i = 0; i < idle.size(); ++i) {
    EXPECT_GT(idle[i].coloured, 10) << xs[i];
    // Compares each button with those before it, which covers every pair once.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(idle[i].pixels, idle[j].pixels) << xs[i] << " looks like " << xs[j];
  }
  Tick('C');
  Click(kAnalyseButton);
  ASSERT_TRUE(PumpUntil([&] { return Running(); }));
  for (const Button& button : buttons()) EXPECT_EQ(button.coloured, 0);
  Click(kStopButton);
  const std::vector<Button> again = buttons();
  // Compared pixel by pixel: greying must leave no trace once the job has been stopped.
  for (size_t i = 0; i < idle.size(); ++i) EXPECT_EQ(again[i].pixels, idle[i].pixels) << xs[i];
}

TEST_F(DefragPage, TitleAndStatisticsStandOutFromThePage) {
  Open();
  Pump(50);
  kvtest::Canvas shot(780, 430);
  ASSERT_TRUE(shot.CopyFromScreen(page_->GetViewWindow()));
  // The title and the five statistics texts. They are measured on the copied screen, so skin, font
  // and background all count as they are really drawn.
  for (int id : {kTitleItem, 13621, 13623, 13625, 13627, 13629}) {
    RECT area = page_->view().FindItemById(id)->rect();
    ::InflateRect(&area, 2, 2);
    // The area was widened by 2 pixels so that it surely takes in background around the letters.
    // 4.5 to 1 is the usual accessibility minimum for normal text.
    EXPECT_GE(kvtest::TextContrast(shot, area), 4.5) << id;
  }
}

}  // namespace
