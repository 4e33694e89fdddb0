/*
 * Finds the running program's path, cuts it after the last separator, appends the given name and
 * opens the result. Both versions follow these steps with their platform's calls and give null
 * when the path is not known in full.
 */
#include "engine/disk/base/program_folder.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
std::FILE* open_beside_program(const char* name, const char* mode) {
  // Wide names throughout: the program may live in a folder the ANSI code page cannot spell.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // 0 means the call failed; a result equal to the buffer size means the path was cut.
  if (length == 0 || length >= path.size()) return nullptr;
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return nullptr;
  path.resize(slash + 1);
  for (const char* c = name; *c != '\0'; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) wide_mode += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return _wfopen(path.c_str(), wide_mode.c_str());
}
#else
std::FILE* open_beside_program(const char* name, const char* mode) {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink neither terminates the text nor reports a cut, so a completely filled buffer counts
  // as a truncated path.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return nullptr;
  path.resize(static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  path.resize(slash + 1);
  path += name;
  return std::fopen(path.c_str(), mode);
}
#endif
