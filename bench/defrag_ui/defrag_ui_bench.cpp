// What the defragmenter page costs its window thread per progress report, and what showing it
// costs a job: the snapshot copy, the two notifications the page handles, one cluster-map paint
// and fitting a map of a million cells, each as a share of the refresh interval (100 ms and the
// minimum); then the wall time and processor time of a full optimisation of a simulated volume
// through the page (window shown) and through the engine alone, each on a freshly built volume
// (the engine alone once before the page, since the process's first job pays for its start).
//
//   defrag_ui_bench [--files N] [--cells N] [--rounds N] [--kind K]
// (K: the job kind, 2 full optimisation by default, 1 defragmentation, 0 analysis)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/option_text.h"
#include "defrag/module/controls/page_driver_test_support.h"
#include "defrag/module/jobs/cluster_map_window.h"
#include "defrag/module/jobs/job_control.h"
#include "defrag/module/jobs/map_fitting.h"
#include "defrag/module/jobs/module_seams.h"
#include "module_contract/module_entry.h"
#include "defrag/module/page/velmora_dialog.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kLetter = 'Q';
constexpr double kDefaultInterval = 100.0;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class Work>
double MeanMs(int rounds, Work work) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return Milliseconds(Clock::now() - start) / rounds;
}

void Serve() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void Row(const char* what, double ms) {
  std::printf("  %-34s %9.4f ms  %7.3f %% of %.0f ms  %7.2f %% of %u ms\n", what, ms, 100 * ms / kDefaultInterval,
              kDefaultInterval, 100 * ms / kMinRefreshInterval, unsigned(kMinRefreshInterval));
}

double CpuMs(const FILETIME& kernel, const FILETIME& user) {
  auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}
double ThreadCpuMs() {
  FILETIME created, ended, kernel, user;
  return ::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user) ? CpuMs(kernel, user) : 0;
}
double ProcessCpuMs() {
  FILETIME created, ended, kernel, user;
  return ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user) ? CpuMs(kernel, user) : 0;
}

// The engine's caller without the page keeps only the last report.
job_progress last_alone = {};
void KeepLast(job_progress* p, void*) { last_alone = *p; }

// The job on a volume built afresh, through the engine alone: what to print.
std::string RunAlone(const char* what, const kvsim::BuildOptions& options, int32_t kind, int32_t cells) {
  std::unique_ptr<kvsim::Volume> volume = kvsim::build_volume(options);
  kvsim::Mount mount(kLetter, *volume);
  set_job_callbacks(KeepLast, nullptr);
  last_alone = {};
  const double cpu_start = ProcessCpuMs();
  const auto start = Clock::now();
  const int result = defrag_run_job(kLetter, kind, 0, cells);
  const double wall = Milliseconds(Clock::now() - start), cpu = ProcessCpuMs() - cpu_start;
  char text[256];
  std::snprintf(text, sizeof text,
                "  %-28s %10.1f ms wall, %8.1f ms processor\n"
                "      result %d, final status %d, %u passes, %llu moves\n",
                what, wall, cpu, result, last_alone.completion_status, last_alone.pass_number,
                static_cast<unsigned long long>(last_alone.total_moves));
  return text;
}

int QuietBox(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }
bool Administrator() { return true; }
void NoTaskbar(HWND, uint64_t, uint64_t) {}

}  // namespace

int main(int argc, char** argv) {
  uint64_t files = 2000;
  int32_t cells = 4818;
  int rounds = 200;
  int32_t kind = JK_FULL_OPTIMIZE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--files")) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--cells")) cells = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--kind")) kind = std::atoi(argv[i + 1]);
  }
  if (cells < 1 || rounds < 1 || kind < JK_ANALYZE || kind > JK_MFT_OPTIMIZE) {
    std::fprintf(stderr, "usage: defrag_ui_bench [--files N] [--cells N >= 1] [--rounds N >= 1] [--kind 0-4]\n");
    return 2;
  }
  ::SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", L"1");
  DefragModuleHooks& hooks = defrag_module_hooks();
  hooks.message_box = QuietBox;
  hooks.is_administrator = Administrator;

  kvsim::BuildOptions options;
  options.files = files;
  if (defrag_initialize() < 0) {
    std::fprintf(stderr, "the engine could not start\n");
    return 1;
  }
  const std::string first_alone = RunAlone("engine alone, first job", options, kind, cells);
  std::unique_ptr<kvsim::Volume> volume = kvsim::build_volume(options);
  auto mount = std::make_unique<kvsim::Mount>(kLetter, *volume);

  PrepareModuleWindow();
  // The page is a child window: a host stands in for the main window.
  pagetest::Host host;
  auto page = std::make_unique<CVelmoraDlg>();
  if (host.Create() == nullptr || page->CreateToolkitDialog(host.hwnd(), nullptr) == nullptr || job_control() == nullptr) {
    std::fprintf(stderr, "the page could not be made\n");
    return 1;
  }
  ::ShowWindow(page->hwnd(), SW_SHOW);
  Serve();
  JobControlState& state = *job_control();
  ClusterMap& map = *state.cluster_map();
  RECT client;
  ::GetClientRect(map.hwnd(), &client);

  std::vector<uint8_t> engine_map(static_cast<size_t>(cells));
  for (size_t i = 0; i < engine_map.size(); ++i) engine_map[i] = uint8_t(i * 7 % 14);
  job_progress report = {};
  report.current_operation = OP_OPTIMIZATION;
  report.cluster_map = engine_map.data();
  report.cluster_map_size = cells;
  std::vector<uint8_t> million(1000000);
  // No MFT cell: a group holding one is decided at that cell, the rest would go unread.
  for (size_t i = 0; i < million.size(); ++i) million[i] = uint8_t(i * 7 % 13);
  const size_t grid = size_t(GridForClient(client.right, client.bottom).cells());

  std::printf("window thread per report (%d cells from the engine, %zu on the grid, %d rounds):\n", cells,
              grid, rounds);
  const double copy = MeanMs(rounds, [&] { state.snapshots.Store(kLetter, MakeSnapshot(kind, report, false)); });
  VolumeJobSnapshot shown = MakeSnapshot(kind, report, false);
  const double sends = MeanMs(rounds, [&] {
    ::SendMessageW(page->hwnd(), WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_VOLUME, LPARAM(kLetter));
    ::SendMessageW(page->hwnd(), WM_DEFRAG_NOTIFY, DEFRAG_NOTIFY_STATISTICS, reinterpret_cast<LPARAM>(&shown));
  });
  const double paint = MeanMs(rounds, [&] {
    ::RedrawWindow(map.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  });
  const double fitting = MeanMs(std::max(1, rounds / 10), [&] {
    volatile uint8_t sink = FitCells(million.data(), million.size(), grid)[0];
    (void)sink;
  });
  Row("snapshot copy (on the worker)", copy);
  Row("notifications 5 and 2", sends);
  Row("cluster-map paint", paint);
  Row("fitting 10^6 cells to the grid", fitting);
  Row("one report, worker copy included", copy + sends + paint);

  // Through the page: a tick on the volume's row and the job button, then back to idle.
  int row = -1;
  for (int r = 0; r < page->list().RowCount(); ++r) {
    if (page->list().GetRowData(r)->cells[0].text[0] == wchar_t(kLetter)) row = r;
  }
  if (row < 0) {
    std::fprintf(stderr, "the simulated volume has no row\n");
    return 1;
  }
  pagetest::ClickCheckSquare(page->list(), page->GetViewWindow(), kVolumeListId, row);
  hooks.taskbar_progress = NoTaskbar;
  const double window_cpu_start = ThreadCpuMs(), page_cpu_start = ProcessCpuMs();
  const auto window_start = Clock::now();
  page->OnJobButton(kind);
  const bool queued = state.busy;
  // As a host's message loop would, mostly asleep: the worker's sends wake it.
  while (state.busy || state.job_thread()->queued) {
    Serve();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  const double with_window = Milliseconds(Clock::now() - window_start);
  const double window_cpu = ThreadCpuMs() - window_cpu_start, page_cpu = ProcessCpuMs() - page_cpu_start;
  VolumeJobSnapshot last;
  const bool reported = state.snapshots.CopyOf(kLetter, last);
  page.reset();
  mount.reset();
  std::printf("job kind %d on %llu files on %c: (%llu clusters, %d map cells), each on a volume built afresh:\n",
              int(kind), static_cast<unsigned long long>(files), kLetter,
              static_cast<unsigned long long>(volume->config().total_clusters), cells);
  std::printf("%s", first_alone.c_str());
  std::printf("  %-28s %10.1f ms wall, %8.1f ms processor (window thread %.1f ms)\n", "with the page shown",
              with_window, page_cpu, window_cpu);
  std::printf("      %s, final status %d, %u passes, %llu moves\n", queued ? "queued" : "NOT queued: tick the row",
              reported ? last.progress.completion_status : 0, reported ? last.progress.pass_number : 0,
              static_cast<unsigned long long>(reported ? last.progress.total_moves : 0));
  std::printf("%s", RunAlone("engine alone", options, kind, cells).c_str());
  return 0;
}
