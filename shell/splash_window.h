#pragma once
// The splash window shown while the main window loads its modules. Stand-ins until the splash
// window is built: both do nothing.
#include <windows.h>

void ShowSplash(HWND owner, const wchar_t* status, int flags);
void HideSplash();
