/*
 * Every line opens the log in append mode and closes it again, so several libraries can add to one
 * file.
 */
#include "testing/modules/standin_log.h"

#include <cstdio>

#include "testing/modules/standin_protocol.h"
#include "toolkit/resources/wide_files.h"

namespace standin {

namespace {

// While this is null, GetModuleFileNameW names the running program instead of the library.
HMODULE library_handle = nullptr;

}  // namespace

void SetLibrary(HMODULE library) { library_handle = library; }

std::wstring LibraryName() {
  wchar_t path[32768];
  const std::wstring file(path, ::GetModuleFileNameW(library_handle, path, 32768));
  // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string.
  return file.substr(file.find_last_of(L'\\') + 1);
}

void Log(const char* text) {
  FILE* file = _wfopen(LongPathForm(::ProgramFolder() + kStandinLog).c_str(), L"ab");
  if (file == nullptr) return;
  std::fprintf(file, "%ls %s\n", LibraryName().c_str(), text);
  std::fclose(file);
}

void LogNumber(const char* call, long long value) {
  char line[96];
  std::snprintf(line, sizeof(line), "%s %lld", call, value);
  Log(line);
}

}  // namespace standin
