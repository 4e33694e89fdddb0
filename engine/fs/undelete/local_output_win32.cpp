/*
 * Creates folders and new files for copied data by full wide path, growing the path one entered
 * folder at a time. Names arrive in the ANSI code page and are widened before the local name rule
 * is applied; call_form then adapts each path for the system call. A taken name is retried with a
 * number. open_local_file keeps the last folder's path per thread, tries it first and rebuilds the
 * path from the caller's folder when that fails.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/undelete/last_folder.h"
#include "engine/fs/undelete/local_name.h"
#include "engine/fs/undelete/local_output.h"
#include "engine/fs/undelete/path_components.h"

namespace {

// Number 0 stands for the plain name, so a name gets up to 65537 tries.
constexpr unsigned MAX_NUMBER = 65536;
// Longest path the plain Win32 calls take; longer ones go through the "\\?\" form.
constexpr std::size_t PLAIN_PATH_MAX = 259;

// Names on the partition and the caller's folder are in the ANSI code page.
std::wstring wide(const std::string& text) {
  // The conversion call treats a length of zero as an error, so empty text is answered here. The
  // first call below measures, the second converts; when measuring fails the result is empty.
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), result.data(), length);
  return result;
}

// Characters the code page lacks are replaced, so the result serves for log lines and path(),
// while reopening and deleting go through wide_path_.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
  return result;
}

// The path must be absolute before call_form may prefix it, since relative parts are not resolved
// in the "\\?\" form.
std::wstring full_path(const std::wstring& folder) {
  // With no buffer, the returned length includes the terminating zero; the second call returns the
  // length without it, so a smaller value means success.
  const DWORD length = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (length == 0) return folder;
  std::wstring result(length, L'\0');
  const DWORD written = ::GetFullPathNameW(folder.c_str(), length, result.data(), nullptr);
  result.resize(written < length ? written : 0);
  while (result.size() > 3 && (result.back() == L'\\' || result.back() == L'/')) result.pop_back();
  // When the path could not be resolved, the folder is used as given.
  return result.empty() ? folder : result;
}

// The form a Win32 call takes: long paths get the "\\?\" prefix (which turns off all parsing,
// safe here because every component has passed the local name rule).
std::wstring call_form(const std::wstring& path) {
  // 259 units and the terminating zero make up the classic limit of 260. A path that already has
  // the prefix is left alone.
  if (path.size() <= PLAIN_PATH_MAX || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // A network path loses its two leading backslashes: "\\server\share" becomes
  // "\\?\UNC\server\share".
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// Links and junctions carry the reparse point attribute and do not count as folders here, so they
// are never entered.
bool is_plain_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(call_form(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The caller's folder is trusted: it is created with its missing parents.
bool make_folder(const std::wstring& folder) {
  if (is_plain_folder(folder)) return true;
  // Starting at 3 skips the root of a drive path: "C:\a\b" tries "C:\a", then the whole path.
  for (std::size_t slash = folder.find(L'\\', 3);; slash = folder.find(L'\\', slash + 1)) {
    const std::wstring prefix = folder.substr(0, slash);
    // A failure counts only for the whole path. Earlier prefixes may fail harmlessly, such as the
    // server part of a network path, which cannot be created.
    if (!is_plain_folder(prefix) && !::CreateDirectoryW(call_form(prefix).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS && slash == std::wstring::npos)
      return false;
    // The final check decides: a file or a link at the end of the path makes the call fail.
    if (slash == std::wstring::npos) return is_plain_folder(folder);
  }
}

// Moves path one folder down, and only on success, so after a failure it still names the last
// folder entered.
bool enter_folder(std::wstring* path, const std::wstring& safe) {
  for (unsigned number = 0; number <= MAX_NUMBER; ++number) {
    const std::wstring candidate = *path + L"\\" + (number == 0 ? safe : local_numbered_name(safe, number));
    if (!::CreateDirectoryW(call_form(candidate).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    // Something that exists but is no plain folder leads to the next number.
    if (is_plain_folder(candidate)) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

HANDLE create_file(std::wstring* path, const std::wstring& safe) {
  for (unsigned number = 0; number <= MAX_NUMBER; ++number) {
    const std::wstring candidate = *path + L"\\" + (number == 0 ? safe : local_numbered_name(safe, number));
    // CREATE_NEW refuses an existing name, so nothing is overwritten; on a host that ignores case,
    // "case" after "Case" is taken as well. Share mode 0 keeps others from opening the file until
    // it is closed.
    HANDLE handle = ::CreateFileW(call_form(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *path = candidate;
      return handle;
    }
    // A folder of that name answers "access denied"; so does a folder the user may not write to.
    const DWORD error = ::GetLastError();
    // "Access denied" means taken only if something with that name exists. Otherwise the folder
    // itself refuses, and trying every number would be pointless.
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       (error == ERROR_ACCESS_DENIED &&
                        ::GetFileAttributesW(call_form(candidate).c_str()) != INVALID_FILE_ATTRIBUTES);
    // The attribute query may have replaced the last error, so the one from CreateFileW is put
    // back for the caller's log line.
    if (!taken) {
      ::SetLastError(error);
      break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

local_file::~local_file() { close(); }

bool local_file::is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

bool local_file::write(const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 3 GiB
    // takes at least three calls.
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    // Success with nothing written also ends the loop, which could otherwise run forever.
    if (!::WriteFile(handle_, bytes, chunk, &done, nullptr) || done == 0) return false;
    bytes += done;
    count -= done;
  }
  return true;
}

// Closing a file that is not open succeeds, so the destructor can follow an explicit close. The
// paths stay set for read_back and discard.
bool local_file::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  const BOOL closed = ::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed != 0;
}

std::FILE* local_file::read_back() const {
  return wide_path_.empty() ? nullptr : ::_wfopen(call_form(wide_path_).c_str(), L"rb");
}

bool local_file::discard() {
  // The file was opened without sharing, so deleting it would fail while the handle is open.
  close();
  return !wide_path_.empty() && ::DeleteFileW(call_form(wide_path_).c_str()) != 0;
}

bool make_local_folder(const char* folder, const char* relative_path) {
  std::wstring path = full_path(wide(folder != nullptr && folder[0] != '\0' ? folder : "."));
  bool ready = make_folder(path);
  // After the first failure the && skips the remaining components, and path stops at the last
  // folder reached.
  for (const std::string& part : path_components(relative_path))
    ready = ready && enter_folder(&path, local_safe_name(wide(part)));
  if (ready) return true;
  engine_log_critical("Can't create folder %s: error %lu\n", narrow(path).c_str(),
                      static_cast<unsigned long>(::GetLastError()));
  return false;
}

namespace {

// The last folder's full path: files are created there by name.
thread_local last_folder<std::wstring> last;

}  // namespace

bool open_local_file(const char* folder, const char* relative_path, local_file* file) {
  file->close();
  const std::vector<std::string> parts = path_components(relative_path);
  const std::wstring safe = local_safe_name(wide(parts.back()));
  const std::string base = folder != nullptr && folder[0] != '\0' ? folder : ".";
  // Uses the names as given, before widening and numbering, so repeated files of one folder match
  // without any system call.
  const std::string key = folder_key(base, parts);
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Nothing holds the remembered folder open. If it has been removed, creating the file fails and
  // the walk below makes the folder again.
  if (!last.way.empty() && last.key == key) {
    path = last.way;
    handle = create_file(&path, safe);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    path = full_path(wide(base));
    bool ready = make_folder(path);
    for (std::size_t i = 0; ready && i + 1 < parts.size(); ++i) ready = enter_folder(&path, local_safe_name(wide(parts[i])));
    // A failed walk clears the memory, so the next call cannot use a half-built path.
    last = ready ? last_folder<std::wstring>{key, path} : last_folder<std::wstring>{};
    handle = ready ? create_file(&path, safe) : INVALID_HANDLE_VALUE;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    engine_log_critical("Can't create file %s\\%s: error %lu\n", narrow(path).c_str(), narrow(safe).c_str(),
                        static_cast<unsigned long>(::GetLastError()));
    return false;
  }
  file->handle_ = handle;
  file->wide_path_ = path;
  file->path_ = narrow(path);
  return true;
}
