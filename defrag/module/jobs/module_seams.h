#pragma once
// What the defragmenter page calls outside itself, replaceable by tests: the engine's entry
// points (default: the real ones) and the system calls whose effects a test must see or stage
// (administrator check, message boxes, starting CHKDSK, the taskbar button, the registry and
// folder watches).
#include <windows.h>

#include <cstdint>
#include <string>

#include "defrag/engine/module_records.h"

struct DefragEngineCalls {
  int (*initialize)();
  volume_entry* (*list_volumes)();
  int (*validate_volume)(char letter);
  int (*run_job)(char letter, int32_t kind, uint32_t job_flags, int32_t map_size);
  void (*set_callbacks)(void (*progress)(job_progress*, void*), int (*stop)(void*));
};
DefragEngineCalls& defrag_engine_calls();

struct DefragModuleHooks {
  bool (*is_administrator)();
  HANDLE (*create_stop_event)();
  int (*message_box)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
  // CreateProcessW with that application and command line; false when nothing started.
  bool (*start_process)(const std::wstring& application, std::wstring command_line, PROCESS_INFORMATION& started);
  // The taskbar button of the window: normal state, then completed of total.
  void (*taskbar_progress)(HWND window, uint64_t completed, uint64_t total);
  // The page's own short failure and state texts (the debugger output).
  void (*debug_text)(const wchar_t* text);
  // Asks for the event to be set once a value of the key itself changes; a registry error code.
  LONG (*watch_key)(HKEY key, HANDLE changed);
  // Watches the folder itself for last-write changes: a change notification, or
  // INVALID_HANDLE_VALUE; then, after each change, asks for the next one (false on failure).
  HANDLE (*watch_folder)(const wchar_t* folder);
  bool (*watch_folder_again)(HANDLE change);
};
DefragModuleHooks& defrag_module_hooks();
// A text for the debugger output, through the hook.
void DebugText(const wchar_t* text);
// The system's own hooks (what defrag_module_hooks() starts with).
DefragModuleHooks SystemModuleHooks();
