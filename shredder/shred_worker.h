#pragma once
// The shredding threads of the shredder window: one per confirmed shred, each over its own copy
// of the paths, telling the window with WM_SHRED_DONE (wParam: files not shredded) at the end.
#include <windows.h>

#include <string>
#include <vector>

constexpr UINT WM_SHRED_DONE = 60512;

// Starts a thread over the paths; false when it could not be started (nothing was touched).
bool StartShredWorker(std::vector<std::wstring> paths, HWND window);
// Stops handing out paths, lets each thread finish its current file and waits for all of them,
// serving messages sent to this thread meanwhile. After it no worker runs library code.
void StopShredWorkers();
