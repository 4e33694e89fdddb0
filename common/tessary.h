#pragma once
// Tessary.dll: helpers for paths, directories and the system, for other programs to load. Every
// export is cdecl and named by tessary.def. Wide texts are UTF-16, narrow ones in the ANSI code
// page. The path helpers work within 779 characters (a 780-character buffer).
#include <windows.h>

#include <string>

constexpr size_t kTessaryPathChars = 780;

extern "C" {
// S_OK when the cleaned, expanded path exists as asked (kind 1 a file, 2 a directory, 0 either),
// S_FALSE when it does not, E_FAIL when it is unusable; the string is replaced by the cleaned
// text. The string object is shared with callers built by the same toolchain.
HRESULT __cdecl qmx_CheckFilePath(std::wstring& path, int kind);
bool __cdecl qmx_DoesFileExist(const wchar_t* path);
bool __cdecl qmx_DoesDirectoryExist(const wchar_t* path);
// buffer: 780 characters, in and out.
bool __cdecl qmx_ExpandPath(wchar_t* buffer);
int __cdecl qmx_IsX64System();
void __cdecl ReStart();
int __cdecl ReleaseDirectory(const char* directory);
int __cdecl DoRemoveDirectory(const char* directory);
int __cdecl CreatDir(const char* path);
}

// The system calls ReStart makes; tests put their own in place.
struct TessarySystemCalls {
  BOOL(WINAPI* open_process_token)(HANDLE, DWORD, HANDLE*);
  BOOL(WINAPI* lookup_privilege_value)(const wchar_t*, const wchar_t*, LUID*);
  BOOL(WINAPI* adjust_token_privileges)(HANDLE, BOOL, TOKEN_PRIVILEGES*, DWORD, TOKEN_PRIVILEGES*, DWORD*);
  BOOL(WINAPI* exit_windows)(UINT, DWORD);
  int(WINAPI* message_box)(HWND, const char*, const char*, UINT);
};
TessarySystemCalls& tessary_system_calls();
