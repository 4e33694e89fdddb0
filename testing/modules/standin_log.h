#pragma once
// The stand-in modules' log: one line per call in modules.log beside the program, each starting
// with the library's own file name.
#include <windows.h>

#include <string>

namespace standin {

// Remembers the library's handle (from DllMain) for its file name.
void SetLibrary(HMODULE library);
std::wstring LibraryName();
void Log(const char* text);
void LogNumber(const char* call, long long value);

}  // namespace standin
