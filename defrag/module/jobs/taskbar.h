#pragma once
// The progress on the taskbar button of a window (Windows 7 and later; nothing before). Every
// update makes and releases its own taskbar instance.
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

// The taskbar list, or null before Windows 7 or when it cannot be made.
ITaskbarList3* GetTaskbarInstance();
void UpdateTaskbarState(HWND window);
void UpdateTaskbarValue(HWND window, uint64_t completed, uint64_t total);
// Both, as one progress report does.
void UpdateTaskbar(HWND window, uint64_t completed, uint64_t total);
