// Checking and expanding paths a user typed, and testing what exists. Texts stay within 779
// characters: whatever would pass that answers false, never a cut text.
#include <algorithm>
#include <cwctype>
#include <string>

#include "common/path_text.h"
#include "common/tessary.h"

namespace {

// One less than the buffer size, so the terminating null fits: 780 - 1 = 779.
constexpr size_t kMaxChars = kTessaryPathChars - 1;

// True for a drive path with a backslash, a UNC path or text holding "://". "C:name" does not
// count, so qmx_ExpandPath looks for it under the system folders.
bool Absolute(const std::wstring& text) {
  return (text.size() >= 3 && std::iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\') ||
         (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\') || text.find(L"://") != std::wstring::npos;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder, a backslash unless it ends with one, then the text; empty when longer than the limit.
std::wstring Joined(const std::wstring& folder, const std::wstring& text) {
  std::wstring joined = folder;
  if (joined.empty() || joined.back() != L'\\') joined += L'\\';
  joined += text;
  return joined.size() <= kMaxChars ? joined : std::wstring();
}

// buffer must hold 780 characters. Text past 779 would be cut here, so callers check the length
// first.
void CopyBack(wchar_t* buffer, const std::wstring& text) {
  const size_t count = std::min(text.size(), kMaxChars);
  text.copy(buffer, count);
  buffer[count] = L'\0';
}

// A path with wildcards is judged by its first match. is_directory is written only when something
// matched.
bool FirstMatchIsDirectory(const std::wstring& path, bool* is_directory) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  *is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace

// Answers true even when the name is in neither system folder; buffer then keeps the unquoted text
// with its variables unexpanded.
extern "C" bool __cdecl qmx_ExpandPath(wchar_t* buffer) {
  if (buffer == nullptr) return false;
  const size_t length = wcsnlen(buffer, kTessaryPathChars);
  if (length > kMaxChars) return false;
  const std::wstring text = UnquotedPathText(std::wstring_view(buffer, length));
  CopyBack(buffer, text);
  if (text.empty()) return false;

  wchar_t expanded[kTessaryPathChars];
  const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), expanded, DWORD(kTessaryPathChars));
  // needed counts the terminating null, so 780 still fits and 781 does not.
  if (needed == 0 || needed > kTessaryPathChars) return false;
  const std::wstring path = expanded;
  if (Absolute(path)) {
    CopyBack(buffer, path);
    return true;
  }
  wchar_t folder[MAX_PATH];
  // The system folder is tried first, so a name present in both resolves there.
  for (auto folder_of : {::GetSystemDirectoryW, ::GetWindowsDirectoryW}) {
    const UINT folder_length = folder_of(folder, MAX_PATH);
    if (folder_length == 0 || folder_length >= MAX_PATH) return false;
    const std::wstring joined = Joined(folder, path);
    if (joined.empty()) return false;
    if (Exists(joined)) {
      CopyBack(buffer, joined);
      return true;
    }
  }
  return true;
}

extern "C" bool __cdecl qmx_DoesFileExist(const wchar_t* path) {
  bool directory = false;
  return path != nullptr && FirstMatchIsDirectory(path, &directory) && !directory;
}

extern "C" bool __cdecl qmx_DoesDirectoryExist(const wchar_t* path) {
  if (path == nullptr) return false;
  std::wstring trimmed = path;
  // FindFirstFileW fails on a path that ends with a separator, so one is dropped.
  if (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  bool directory = false;
  return FirstMatchIsDirectory(trimmed, &directory) && directory;
}

extern "C" HRESULT __cdecl qmx_CheckFilePath(std::wstring& path, int kind) {
  if (path.empty()) return E_FAIL;
  std::wstring text = path;
  if (::CompareStringOrdinal(text.c_str(), int(std::min<size_t>(text.size(), 8)), L"file:///", 8, TRUE) ==
      CSTR_EQUAL) {
    text.erase(0, 8);
  }
  if (text.find(L"://") != std::wstring::npos) return E_FAIL;
  // Longer text skips expansion and goes uncut to the existence tests.
  if (text.size() <= kMaxChars) {
    wchar_t work[kTessaryPathChars];
    CopyBack(work, text);
    qmx_ExpandPath(work);
    text = work;
  }
  path = TrimmedPathText(text);
  if (path.empty()) return E_FAIL;
  // A kind other than 0, 1 or 2 runs neither test and gives S_FALSE.
  if ((kind == 1 || kind == 0) && qmx_DoesFileExist(path.c_str())) return S_OK;
  if ((kind == 2 || kind == 0) && qmx_DoesDirectoryExist(path.c_str())) return S_OK;
  return S_FALSE;
}
