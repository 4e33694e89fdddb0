#include "shell/splash_window.h"

void ShowSplash(HWND, const wchar_t*, int) {}
void HideSplash() {}
