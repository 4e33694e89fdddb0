// korvalen_request: drives a running Korvalen.exe from outside, as scripts/run-korvalen.sh does
// where there is no display to use it on. Prints the screen rectangle asked for as
// "left top right bottom".
//   korvalen_request main              waits for the main window (up to 60 s)
//   korvalen_request page CODE CLASS   sends WM_SHELL_REQUEST CODE (106 shredder, 107 defragmenter)
//                                      and prints the page's view when a window of CLASS shows it
//   korvalen_request close             closes the main window
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "module_contract/module_interface.h"

namespace {

constexpr SIZE kMainSize = {800, 563};

BOOL CALLBACK FindMain(HWND window, LPARAM found) {
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  RECT frame;
  if (std::wstring(name) == L"Korvalen.BkDialog" && ::IsWindowVisible(window) && ::GetWindowRect(window, &frame) &&
      frame.right - frame.left == kMainSize.cx && frame.bottom - frame.top == kMainSize.cy) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Polls for the window, as an outside program must: it has no event of the other process to wait on.
HWND WaitForMain(DWORD milliseconds) {
  for (DWORD waited = 0;; waited += 100) {
    HWND found = nullptr;
    ::EnumWindows(&FindMain, reinterpret_cast<LPARAM>(&found));
    if (found != nullptr || waited >= milliseconds) return found;
    ::Sleep(100);
  }
}

struct PageSearch {
  const wchar_t* page_class;
  HWND found;
};

BOOL CALLBACK FindPage(HWND window, LPARAM argument) {
  auto* search = reinterpret_cast<PageSearch*>(argument);
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  if (std::wstring(name) == search->page_class && ::IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int PrintRect(HWND window) {
  RECT rect;
  ::GetClientRect(window, &rect);
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  HWND main = WaitForMain(command == L"main" ? 60000 : 5000);
  if (main == nullptr) {
    std::fprintf(stderr, "korvalen_request: no main window of Korvalen\n");
    return 1;
  }
  if (command == L"main") return PrintRect(main);
  if (command == L"close") {
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"page" && argc > 3) {
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(main, WM_SHELL_REQUEST, WPARAM(std::wcstoul(argv[2], nullptr, 10)), 0,
                               SMTO_ABORTIFHUNG, 10000, &answer)) {
      std::fprintf(stderr, "korvalen_request: the main window did not answer\n");
      return 1;
    }
    PageSearch search = {argv[3], nullptr};
    ::EnumChildWindows(main, &FindPage, reinterpret_cast<LPARAM>(&search));
    HWND view = search.found != nullptr ? ::GetWindow(search.found, GW_CHILD) : nullptr;
    if (view == nullptr) {
      std::fprintf(stderr, "korvalen_request: no page of class %ls shown\n", argv[3]);
      return 1;
    }
    ::RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return PrintRect(view);
  }
  std::fprintf(stderr, "usage: korvalen_request main | page CODE CLASS | close\n");
  return 2;
}
