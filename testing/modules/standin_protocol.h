#pragma once
// What the shell's tests and the stand-in modules agree on.
#include <windows.h>

// The log beside the program, one line per call: "<library file name> <call> [argument]".
constexpr wchar_t kStandinLog[] = L"modules.log";
constexpr COLORREF kStandinColour = RGB(0x6A, 0x9A, 0x3C);
constexpr SIZE kStandinSize = {780, 430};
// Sent to a stand-in's window: it sends WM_SHELL_REQUEST (wParam, lParam) to the main window.
constexpr UINT WM_STANDIN_REQUEST = WM_APP + 7;
