/*
 * Copies the program into a folder, runs it there and clears the folder away again. Names are
 * appended directly to folder strings, so each folder must end in a backslash. ProgramProcess
 * holds the process handles from its constructor to its destructor, and its waits return at once
 * when the start failed. Destroy it before calling RemoveFolder, because Windows does not delete
 * the file of a running program.
 */
#include "shell/program_copy_test_support.h"

#include <vector>

#include "toolkit/resources/wide_files.h"

namespace shelltest {

namespace {

// The search starts at index 3 to step over a drive root such as "C:\". For "C:\a\b\" it makes
// "C:\a" and then "C:\a\b"; without the final backslash the last level would not be made.
bool MakeFolders(const std::wstring& folder) {
  // Each level in turn: a long path has no one call that makes its parents.
  for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
    const std::wstring level = LongPathForm(folder.substr(0, at));
    if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return true;
}

bool CopyFolder(const std::wstring& from, const std::wstring& to) {
  if (!MakeFolders(to)) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(LongPathForm(from + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // Following these two entries would recurse without end. In a do-while loop, continue still
    // runs the condition, so the search moves on.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The call stands before "&& ok" so that one failure does not keep the remaining entries
      // from being copied.
      ok = CopyFolder(from + name + L"\\", to + name + L"\\") && ok;
    } else {
      ok = CopyOneFile(from + name, to + name) && ok;
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return ok;
}

struct WindowSearch {
  DWORD process;
  SIZE size;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match. The exact frame size tells the wanted
// window from others of the same process.
BOOL CALLBACK FindProcessWindow(HWND window, LPARAM argument) {
  auto* search = reinterpret_cast<WindowSearch*>(argument);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  RECT frame;
  if (owner != search->process || !::IsWindowVisible(window) || !::GetWindowRect(window, &frame) ||
      frame.right - frame.left != search->size.cx || frame.bottom - frame.top != search->size.cy) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

bool CopyOneFile(const std::wstring& from, const std::wstring& to) {
  // FALSE lets the copy replace a file that is already there.
  return ::CopyFileW(LongPathForm(from).c_str(), LongPathForm(to).c_str(), FALSE) != FALSE;
}

bool CopyProgram(const std::wstring& bin_folder, const std::wstring& folder) {
  return MakeFolders(folder) && CopyOneFile(bin_folder + L"Korvalen.exe", folder + L"Korvalen.exe") &&
         CopyOneFile(bin_folder + L"Lumarel.dll", folder + L"Lumarel.dll") &&
         CopyFolder(bin_folder + L"languages\\", folder + L"languages\\");
}

// Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Attributes are
// reset before each delete because a read-only file would be refused. Failures are not reported: a
// file that stays keeps its folder too.
void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(LongPathForm(folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolder(folder + name + L"\\");
      } else {
        ::SetFileAttributesW(LongPathForm(folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(LongPathForm(folder + name).c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(LongPathForm(folder.substr(0, folder.size() - 1)).c_str());
}

ProgramProcess::ProgramProcess(const std::wstring& program) {
  std::wstring command = L"\"" + program + L"\"";
  // CreateProcessW may write to its command line, so it gets a mutable, terminated buffer.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
    start_error_ = ::GetLastError();
    // Null handles are what make started() false.
    process_ = {};
  }
}

ProgramProcess::~ProgramProcess() {
  if (!started()) return;
  // TerminateProcess returns before the process is gone, hence the wait of up to 10 seconds before
  // the handles are closed.
  if (!WaitForExit(0)) {
    ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 10000);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

HWND ProgramProcess::WaitForWindow(SIZE size, DWORD milliseconds) {
  if (!started()) return nullptr;
  const DWORD start = ::GetTickCount();
  // The body runs at least once, so 0 milliseconds still means one look. The unsigned difference
  // survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives 32.
  do {
    WindowSearch search = {process_.dwProcessId, size, nullptr};
    ::EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (WaitForExit(0)) return nullptr;
    if (milliseconds > 0) ::Sleep(1);
  } while (::GetTickCount() - start < milliseconds);
  return nullptr;
}

bool ProgramProcess::WaitForExit(DWORD milliseconds) {
  return started() && ::WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace shelltest
