/*
 * Adds the extended-length prefix only to drive and UNC paths of MAX_PATH (260) characters or
 * more.
 */
#include "common/long_path.h"

#include <windows.h>

std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() > 2 && path[1] == L':') return L"\\\\?\\" + path;
  return path;
}
