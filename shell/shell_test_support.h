#pragma once
// Shared by the main window's tests: the program folder (the test program's own), the stand-in
// modules copied into it, their log, mouse input and what the screen shows.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing/tests/canvas_test_support.h"

namespace shelltest {

// The test program's folder, ending in a backslash.
std::wstring Folder();
// Copies a built stand-in ("standin_module.dll", ...) into the folder under the module's file
// name; Clean removes every copy and the log again.
void PlaceStandin(const wchar_t* built, const wchar_t* as);
void Clean();
// The lines of modules.log so far.
std::vector<std::string> LogLines();
void ClearLog();

void Pump(int milliseconds = 0);
// Drops a WM_QUIT the main window posted when it was destroyed.
void DropQuit();
void ClickAt(HWND window, POINT at);
// The window's client area as the screen shows it.
std::unique_ptr<kvtest::Canvas> Shot(HWND window);
// 0xRRGGBB of a COLORREF.
inline uint32_t Rgb(COLORREF colour) {
  return uint32_t(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

}  // namespace shelltest
