#pragma once
// The built program run as a separate process from a folder of its own: Korvalen.exe, its
// drawing library and the language files copied there (through long-path names, so the folder
// may pass MAX_PATH), stand-in modules placed beside it, the process started and its main window
// found. Used by the tests that need the real program and by the window benchmark.
#include <windows.h>

#include <string>

namespace shelltest {

// Makes the folder (and its parents) and copies the program from bin_folder into it; false when
// a file could not be copied. Folders end in a backslash.
bool CopyProgram(const std::wstring& bin_folder, const std::wstring& folder);
// Copies one file; long paths allowed.
bool CopyOneFile(const std::wstring& from, const std::wstring& to);
// Removes the folder and everything in it.
void RemoveFolder(const std::wstring& folder);

class ProgramProcess {
 public:
  // Starts the program file; started() tells whether it runs.
  explicit ProgramProcess(const std::wstring& program);
  // Ends the process if it still runs.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  HANDLE handle() const { return process_.hProcess; }
  // The system's error code when the process could not be started.
  DWORD start_error() const { return start_error_; }
  // The process's visible top-level window of that size, waiting up to the time given; null if
  // none came.
  HWND WaitForWindow(SIZE size, DWORD milliseconds);
  // True once the process has ended (within the time given).
  bool WaitForExit(DWORD milliseconds);

 private:
  PROCESS_INFORMATION process_ = {};
  DWORD start_error_ = 0;
};

}  // namespace shelltest
