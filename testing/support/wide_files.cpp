/*
 * Converts narrow text to UTF-16 and writes whole files through the wide Windows calls.
 */
#include "testing/support/wide_files.h"

#include <windows.h>

namespace kvtest {

std::wstring widen(const std::string& narrow) {
  // One unit per input byte is room enough; a two-byte character leaves a unit over, which the
  // returned count trims.
  std::wstring wide(narrow.size(), L'\0');
  wide.resize(size_t(::MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), wide.data(),
                                           int(wide.size()))));
  return wide;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // Empty input gives an empty file and true.
  return written == bytes.size();
}

}  // namespace kvtest
