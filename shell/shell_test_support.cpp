#include "shell/shell_test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/modules/standin_protocol.h"
#include "toolkit/resources/wide_files.h"

namespace shelltest {

namespace {

const wchar_t* const kModuleFiles[] = {L"Home.dll",    L"Pellaton.dll", L"Morsvik.dll",
                                       L"Talmero.dll", L"Birkend.dll",  L"Soldrane.dll",
                                       L"Quenmar.dll", L"Strandex.dll", L"Velmora.dll",
                                       L"Resource.dll"};

}  // namespace

std::wstring Folder() { return ProgramFolder(); }

void PlaceStandin(const wchar_t* built, const wchar_t* as) {
  // The empty wide literal joins with the macro's text at compile time and makes the whole literal
  // wide.
  const std::wstring from = std::wstring(L"" KV_STANDIN_DIR) + L"\\" + built;
  ::CopyFileW(from.c_str(), (Folder() + as).c_str(), FALSE);
}

void Clean() {
  for (const wchar_t* file : kModuleFiles) ::DeleteFileW((Folder() + file).c_str());
  ClearLog();
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  // A log that does not exist gives an empty list, since the stream fails to open.
  std::ifstream file(std::filesystem::path(Folder() + kStandinLog));
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void ClearLog() { ::DeleteFileW((Folder() + kStandinLog).c_str()); }

void Pump(int milliseconds) {
  // The signed difference taken below stays right when the tick count wraps. With 0 milliseconds
  // the queue is emptied once and the loop ends.
  const DWORD until = ::GetTickCount() + DWORD(milliseconds);
  do {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Dropped here, so a quit request neither ends the pumping nor stays queued for a later
      // test.
      if (message.message == WM_QUIT) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (milliseconds > 0) ::Sleep(5);
  } while (int(until - ::GetTickCount()) > 0);
}

void DropQuit() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// Takes client coordinates. The real cursor moves too, because code such as ShowSettingsMenu asks
// for the cursor position instead of taking it from a message.
void ClickAt(HWND window, POINT at) {
  POINT screen = at;
  ::ClientToScreen(window, &screen);
  ::SetCursorPos(screen.x, screen.y);
  const LPARAM where = MAKELPARAM(at.x, at.y);
  ::SendMessageW(window, WM_MOUSEMOVE, 0, where);
  ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  ::SendMessageW(window, WM_LBUTTONUP, 0, where);
}

std::unique_ptr<kvtest::Canvas> Shot(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Gives the screen time to show the repaint before it is copied.
  Pump(50);
  RECT client;
  ::GetClientRect(window, &client);
  auto shot = std::make_unique<kvtest::Canvas>(client.right, client.bottom);
  shot->CopyFromScreen(window);
  return shot;
}

}  // namespace shelltest
