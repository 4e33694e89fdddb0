// Window benchmark: starts each program, measures the time from process creation until the
// screen shows its main window's header and footer colours, then the median of forced repaints
// of that window (RDW_UPDATENOW | RDW_ALLCHILDREN). Programs: a bare 800 x 563 Win32 window,
// Korvalen.exe without and with the stand-in modules, and Korvalen.exe of every program folder
// given on the command line.
//
//   gui_bench [--runs N] [--repaints N] [PROGRAM_FOLDER...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/program_copy_test_support.h"

namespace {

// Serves to find the program's window as well: Measure asks for a window of this size.
constexpr SIZE kWindowSize = {800, 563};
// Screen colours the probe waits for, at points of the window: the header and the footer.
struct ExpectedPixel {
  // Relative to the top left corner of the window, not to the screen.
  POINT at;
  COLORREF colour;
};
constexpr ExpectedPixel kExpected[] = {{{400, 50}, RGB(0x1F, 0x4E, 0x79)}, {{400, 550}, RGB(0xE9, 0xED, 0xF2)}};
constexpr DWORD kPaintTimeout = 60000;

// Milliseconds from the performance counter. The frequency is fixed while the system runs, so it
// is queried once: at 10000000 counts a second, 25000 counts are 2.5 ms.
double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(f.QuadPart);
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) * 1000.0 / frequency;
}

// Takes a copy because it sorts. An even count averages the two middle values: 3, 1, 2, 10 gives
// 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Reads the screen and not the window's own device context, so it tests what is really visible.
// The points must therefore be on the screen and not covered by another window; GetPixel's value
// for a point it cannot read matches neither colour.
bool ShowsExpectedPixels(HWND window) {
  RECT frame;
  if (!::GetWindowRect(window, &frame)) return false;
  HDC screen = ::GetDC(nullptr);
  bool shown = true;
  for (const ExpectedPixel& pixel : kExpected) {
    shown = shown && ::GetPixel(screen, frame.left + pixel.at.x, frame.top + pixel.at.y) == pixel.colour;
  }
  ::ReleaseDC(nullptr, screen);
  return shown;
}

struct Run {
  // Stays false until the expected colours have been seen, so a failed start, an early exit and a
  // timeout all leave it false.
  bool ok = false;
  double first_paint = 0;     // milliseconds from process creation
  double repaint_median = 0;  // milliseconds
};

Run Measure(const std::wstring& program, int repaints) {
  Run run;
  // Taken before the process object is built, so that the first paint time includes creating the
  // process.
  const double start = Now();
  shelltest::ProgramProcess process(program);
  if (!process.started()) return run;
  HWND window = nullptr;
  while (Now() - start < kPaintTimeout) {
    // The window is looked up on each turn until it is found, then the handle is kept and only the
    // pixels are polled.
    if (window == nullptr) window = process.WaitForWindow(kWindowSize, 0);
    if (window != nullptr && ShowsExpectedPixels(window)) {
      run.first_paint = Now() - start;
      run.ok = true;
      break;
    }
    // A program that ends before showing its colours is given up at once instead of using up the
    // whole timeout.
    if (process.WaitForExit(0)) return run;
    ::Sleep(1);
  }
  if (!run.ok) return run;
  std::vector<double> times;
  for (int i = 0; i < repaints; ++i) {
    // RDW_UPDATENOW makes RedrawWindow return only after the window has handled its paint message,
    // so the two clock readings enclose the painting itself.
    const double before = Now();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    times.push_back(Now() - before);
  }
  run.repaint_median = Median(times);
  return run;
}

// One row of the report. The medians take in every run, and a failed run adds 0 to them, so ask
// ok() before comparing them with another program's.
struct Program {
  std::string label;
  std::wstring file;
  std::vector<Run> runs;
  double FirstPaint() const {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.first_paint);
    return Median(values);
  }
  double Repaint() const {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.repaint_median);
    return Median(values);
  }
  bool ok() const {
    // all_of is true for an empty list, so a program with no runs has to be ruled out separately.
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
  }
};

std::wstring Wide(const char* text) {
  // With -1 as the input length the count includes the terminating zero: "abc" gives 4, and the
  // resize below cuts the result to 3 characters.
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // A failed conversion gives length 0. Keeping at least one character lets the resize below end
  // in an empty string instead of going below zero.
  std::wstring wide(size_t(std::max(length, 1)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::wstring TempFolder(const wchar_t* leaf) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // Ends in a backslash, because callers append file names directly.
  return std::wstring(temp) + L"korvalen-gui-bench\\" + leaf + L"\\";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int repaints = 200;
  std::vector<std::wstring> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the lower bound turns that into one run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--repaints" && i + 1 < argc) {
      repaints = std::max(1, std::atoi(argv[++i]));
    } else {
      // Whatever is not a known option with a value after it is taken as a program folder.
      std::wstring folder = Wide(argv[i]);
      if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
      folders.push_back(folder);
    }
  }

  // Korvalen.exe in folders of its own: one without modules, one with the stand-ins for Home,
  // the shredder and the defragmenter and the OEM resource library.
  const std::wstring bin = L"" KV_BIN_DIR L"\\";
  // The empty wide literal in front joins with the macro's text and makes the whole path a wide
  // string.
  const std::wstring standins = L"" KV_STANDIN_DIR L"\\";
  const std::wstring plain = TempFolder(L"plain");
  const std::wstring with_standins = TempFolder(L"standins");
  bool copied = true;
  for (const std::wstring& folder : {plain, with_standins}) {
    // Clears what an earlier run left, so that stray modules cannot end up in the plain folder.
    shelltest::RemoveFolder(folder);
    // The copy comes before copied in the expression, so it is still attempted after an earlier
    // failure, and that failure is kept.
    copied = shelltest::CopyProgram(bin, folder) && copied;
  }
  for (const wchar_t* module : {L"Home.dll", L"Strandex.dll", L"Velmora.dll"}) {
    copied = shelltest::CopyOneFile(standins + L"standin_module.dll", with_standins + module) && copied;
  }
  copied = shelltest::CopyOneFile(standins + L"standin_resources.dll", with_standins + L"Resource.dll") && copied;
  if (!copied) {
    std::fprintf(stderr, "gui_bench: the program could not be copied from %ls\n", bin.c_str());
    return 1;
  }

  // The bare window has to stay first: the comparison at the end takes entry 0 as its baseline and
  // starts at entry 1.
  std::vector<Program> programs = {{"bare 800x563 window", L"" KV_BARE_WINDOW, {}},
                                   {"Korvalen.exe, no modules", plain + L"Korvalen.exe", {}},
                                   {"Korvalen.exe, stand-ins", with_standins + L"Korvalen.exe", {}}};
  for (const std::wstring& folder : folders) {
    std::string label(folder.begin(), folder.end());
    programs.push_back({label + "Korvalen.exe", folder + L"Korvalen.exe", {}});
  }

  // Runs interleave, one of each program in turn, so that a busy spell of the machine weighs on
  // every program alike.
  for (int i = 0; i < runs; ++i) {
    for (Program& program : programs) program.runs.push_back(Measure(program.file, repaints));
  }
  std::printf("%-36s %-28s %10s %12s\n", "program", "first paint ms (each run)", "median", "repaint ms");
  for (const Program& program : programs) {
    std::string each;
    for (const Run& run : program.runs) {
      char text[32];
      // The text for a failed run has no placeholder, so the time passed along with it is ignored.
      std::snprintf(text, sizeof(text), run.ok ? "%.0f " : "failed ", run.first_paint);
      each += text;
    }
    std::printf("%-36s %-28s %10.1f %12.3f\n", program.label.c_str(), each.c_str(), program.FirstPaint(),
                program.Repaint());
  }

  const Program& bare = programs[0];
  bool all_ok = true;
  for (const Program& program : programs) all_ok = all_ok && program.ok();
  if (!all_ok) {
    std::printf("some programs never showed their window's colours within %lu s\n", kPaintTimeout / 1000);
  }
  // Without a good baseline there is nothing to divide by, so the ratios are left out. A first
  // paint of 120 ms against 80 ms for the bare window prints as 1.50x.
  if (bare.ok()) {
    for (size_t i = 1; i < programs.size(); ++i) {
      if (!programs[i].ok()) continue;
      std::printf("%-36s first paint %.2fx the bare window's (goal: at most 2x), repaint %.2fx\n",
                  programs[i].label.c_str(), programs[i].FirstPaint() / bare.FirstPaint(),
                  programs[i].Repaint() / bare.Repaint());
    }
  }
  for (const std::wstring& folder : {plain, with_standins}) shelltest::RemoveFolder(folder);
  // One failed run of one program is enough for exit code 1, even though the table has been
  // printed.
  return all_ok ? 0 : 1;
}
