// Removing a directory tree and creating a directory path. The tree is walked with wide calls
// and paths of any length; directory links (reparse points) are never entered or removed, so
// nothing outside the tree is touched.
#include <direct.h>
#include <io.h>

#include <string>

#include "common/long_path.h"
#include "common/tessary.h"

namespace {

std::wstring WideFromAnsi(const char* text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(size_t(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(size_t(length - 1));
  return wide;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Removes what the folder holds (entries whose names begin with '.' stay); true only when every
// removal succeeded. A link inside is left alone and counts as a failure.
bool RemoveContents(const std::wstring& folder) {
  const std::wstring prefix = folder.back() == L'\\' ? folder : folder + L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(LongPathForm(prefix + L"*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool removed_all = true;
  do {
    if (found.cFileName[0] == L'.') continue;
    const std::wstring path = prefix + found.cFileName;
    const std::wstring long_path = LongPathForm(path);
    bool removed;
    if (IsLink(found.dwFileAttributes)) {
      removed = false;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removed = RemoveContents(path);
      ::SetFileAttributesW(long_path.c_str(), found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
      removed = ::RemoveDirectoryW(long_path.c_str()) && removed;
    } else {
      ::SetFileAttributesW(long_path.c_str(), FILE_ATTRIBUTE_NORMAL);
      removed = ::DeleteFileW(long_path.c_str()) != FALSE;
    }
    removed_all = removed_all && removed;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return removed_all;
}

// An existing folder that is not a link.
bool UsableTop(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(LongPathForm(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes);
}

}  // namespace

extern "C" int __cdecl DoRemoveDirectory(const char* directory) {
  if (directory == nullptr) return 0;
  const std::wstring folder = WideFromAnsi(directory);
  if (folder.empty() || !UsableTop(folder)) return 0;
  return RemoveContents(folder) ? 1 : 0;
}

extern "C" int __cdecl ReleaseDirectory(const char* directory) {
  if (DoRemoveDirectory(directory) == 0) return 0;
  std::wstring folder = WideFromAnsi(directory);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  ::SetFileAttributesW(LongPathForm(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::RemoveDirectoryW(LongPathForm(folder).c_str()) ? 1 : 0;
}

extern "C" int __cdecl CreatDir(const char* path) {
  if (path == nullptr) return 0;
  std::string copy = path;
  for (size_t at = 0; at < copy.size(); ++at) {
    if (copy[at] != '\\' && copy[at] != '/') continue;
    const std::string level = copy.substr(0, at);
    if (_access(level.c_str(), 0) != 0 && _mkdir(level.c_str()) != 0) return -1;
    copy[at] = '/';
  }
  return _mkdir(copy.c_str()) == 0 ? 0 : -1;
}
