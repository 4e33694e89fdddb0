/*
 * Reads files in one piece and finds the running program's path and folder. ProgramFolder cuts the
 * name off the result of ProgramFilePath, so a failed lookup gives an empty folder.
 */
#include "toolkit/resources/wide_files.h"

#include <vector>

bool ReadWholeFile(const std::wstring& path, std::string& bytes, DWORD max_bytes) {
  HANDLE file = ::CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // Checking the 64-bit size first keeps the cast to DWORD lossless.
  if (::GetFileSizeEx(file, &size) && size.QuadPart <= LONGLONG(max_bytes)) {
    const DWORD wanted = DWORD(size.QuadPart);
    bytes.assign(wanted, '\0');
    DWORD got = 0;
    // An empty file succeeds without a read; a short read is a failure and leaves bytes empty.
    ok = wanted == 0 || (::ReadFile(file, bytes.data(), wanted, &got, nullptr) && got == wanted);
    if (!ok) bytes.clear();
  }
  ::CloseHandle(file);
  return ok;
}

std::wstring ProgramFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  // Grow until the whole name fits (long paths reach 32767 characters).
  while (buffer.size() <= 32768) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0) return std::wstring();
    // A length equal to the buffer size means the name was truncated, so the buffer is doubled and
    // the call repeated.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
  return std::wstring();
}

std::wstring ProgramFolder() {
  std::wstring path = ProgramFilePath();
  const size_t slash = path.find_last_of(L'\\');
  path.erase(slash == std::wstring::npos ? 0 : slash + 1);
  return path;
}
