#include "shredder/shred_file.h"

#include <shellapi.h>

#include <cstring>
#include <vector>

#include "shredder/overwrite_file.h"
#include "shredder/shred_plan.h"

namespace {

constexpr size_t kMaxPath = 259;
constexpr DWORD kOutOfReach =
    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_ENCRYPTED;

BOOL GetAttributes(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return ::GetFileAttributesExW(path, GetFileExInfoStandard, data);
}
HANDLE OpenExclusive(const wchar_t* path) {
  // A link is opened as itself, never followed to a file the user did not choose.
  return ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
HANDLE CreateMapping(HANDLE file, uint64_t size) {
  return ::CreateFileMappingW(file, nullptr, PAGE_READWRITE | SEC_COMMIT, DWORD(size >> 32),
                              DWORD(size), nullptr);
}
void* MapView(HANDLE mapping, uint64_t offset, size_t length) {
  return ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, DWORD(offset >> 32), DWORD(offset), length);
}
BOOL Unmap(void* view) { return ::UnmapViewOfFile(view); }
BOOL FlushView(void* view, size_t length) { return ::FlushViewOfFile(view, length); }
uint64_t AllocationSize(HANDLE file) {
  FILE_STANDARD_INFO info = {};
  if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info))) return 0;
  return info.AllocationSize.QuadPart > 0 ? uint64_t(info.AllocationSize.QuadPart) : 0;
}
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  return at;
}
BOOL WriteAt(HANDLE file, uint64_t offset, const void* data, DWORD length) {
  OVERLAPPED at = At(offset);
  DWORD written = 0;
  return ::WriteFile(file, data, length, &written, &at) && written == length;
}
BOOL ReadAt(HANDLE file, uint64_t offset, void* data, DWORD length, DWORD* done) {
  OVERLAPPED at = At(offset);
  return ::ReadFile(file, data, length, done, &at);
}
BOOL SetSize(HANDLE file, uint64_t size) {
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(size);
  return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}
BOOL Move(const wchar_t* from, const wchar_t* to) { return ::MoveFileW(from, to); }
HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  return ::FindFirstFileW(pattern, data);
}
bool HasNamedStreams(const wchar_t* path) {
  WIN32_FIND_STREAM_DATA stream;
  const HANDLE find = ::FindFirstStreamW(path, FindStreamInfoStandard, &stream, 0);
  // No stream list at all (FAT, or a system without one): no named streams either.
  if (find == INVALID_HANDLE_VALUE) return false;
  bool named = false;
  do {
    named = named || std::wcscmp(stream.cStreamName, L"::$DATA") != 0;
  } while (!named && ::FindNextStreamW(find, &stream));
  ::FindClose(find);
  return named;
}
// The path the system resolves an opened entry to, without the "\\?\" prefix; empty when none.
std::wstring FinalPath(const std::wstring& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  std::vector<wchar_t> buffer(32768);
  const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), 0);
  ::CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) return std::wstring();
  std::wstring final(buffer.data(), length);
  if (final.rfind(L"\\\\?\\", 0) == 0) final.erase(0, 4);
  return final;
}

// A link is followed when the entry resolves elsewhere than its folder's resolution and its own
// name: Wine shows a host symbolic link as the file or folder it points to, without any mark.
bool FollowsLink(const wchar_t* path) {
  wchar_t full[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(path, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return true;
  std::wstring entry(full, length);
  wchar_t long_form[MAX_PATH];
  const DWORD long_length = ::GetLongPathNameW(entry.c_str(), long_form, MAX_PATH);
  if (long_length > 0 && long_length < MAX_PATH) entry.assign(long_form, long_length);
  const size_t slash = entry.find_last_of(L'\\');
  if (slash == std::wstring::npos || slash + 1 == entry.size()) return true;
  std::wstring folder = entry.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  std::wstring expected = FinalPath(folder);
  const std::wstring actual = FinalPath(entry);
  if (expected.empty() || actual.empty()) return true;
  if (expected.back() != L'\\') expected += L'\\';
  expected += entry.substr(slash + 1);
  return ::CompareStringOrdinal(expected.c_str(), int(expected.size()), actual.c_str(),
                                int(actual.size()), TRUE) != CSTR_EQUAL;
}

int ShellDelete(const wchar_t* path, unsigned flags) {
  // The shell wants the list ended by two NULs.
  std::vector<wchar_t> list(std::wcslen(path) + 2, L'\0');
  std::memcpy(list.data(), path, std::wcslen(path) * sizeof(wchar_t));
  SHFILEOPSTRUCTW operation = {};
  operation.hwnd = ::GetActiveWindow();
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.data();
  operation.fFlags = FILEOP_FLAGS(flags);
  return ::SHFileOperationW(&operation);
}
void Report(const std::wstring& text) {
  ::MessageBoxW(nullptr, text.c_str(), L"Korvalen", MB_OK);
}

// The system's functions are stdcall on i686: each goes through a plain function of the table.
const ShredFileOps kProductOps = {
    GetAttributes,
    OpenExclusive,
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) { return ::GetFileInformationByHandle(file, info); },
    AllocationSize,
    HasNamedStreams,
    FollowsLink,
    CreateMapping,
    MapView,
    FlushView,
    [](HANDLE file) { return ::FlushFileBuffers(file); },
    WriteAt,
    ReadAt,
    SetSize,
    Unmap,
    [](HANDLE handle) { return ::CloseHandle(handle); },
    Move,
    [](const wchar_t* path) { return ::DeleteFileW(path); },
    [](const wchar_t* path) { return ::RemoveDirectoryW(path); },
    FindFirst,
    [](HANDLE find, WIN32_FIND_DATAW* data) { return ::FindNextFileW(find, data); },
    [](HANDLE find) { return ::FindClose(find); },
    ShellDelete,
    Report};

const ShredFileOps* current_ops = &kProductOps;

// Refuses what is no single plain path: empty, over-long, or a pattern.
bool CheckPath(const ShredFileOps& ops, const std::wstring& path) {
  if (path.empty() || path.size() > kMaxPath) {
    ops.report(L"The path is empty or longer than 259 characters, so the file was not shredded:\n" +
               path);
    return false;
  }
  if (path.find_first_of(L"*?") != std::wstring::npos) {
    ops.report(L"A path with * or ? names no single file, so nothing was shredded:\n" + path);
    return false;
  }
  return true;
}

// Why a file of these attributes cannot be shredded in place, or null.
const wchar_t* RefusalOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return L"This is a folder, not a file; it was not shredded:\n";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return L"This is a link; neither it nor what it points to was shredded:\n";
  }
  // Windows refuses to open these for writing; Wine lets an administrator. Either way the user
  // protected the file, so it is left as it is.
  if (attributes & FILE_ATTRIBUTE_READONLY) return L"The file is read-only; it was not shredded:\n";
  if (attributes & kOutOfReach) {
    return L"The file is compressed, sparse or encrypted: overwriting it in place would leave its "
           L"old contents on the disk, so it was not shredded:\n";
  }
  return nullptr;
}

// Why the opened file may not be shredded, or null.
const wchar_t* RefusalOfOpened(const ShredFileOps& ops, const std::wstring& path,
                               const BY_HANDLE_FILE_INFORMATION& info) {
  if (const wchar_t* refusal = RefusalOf(info.dwFileAttributes)) return refusal;
  // Overwriting would empty the file under its other names as well.
  if (info.nNumberOfLinks > 1) {
    return L"The file has hard links: other names of this file remain, so it was not shredded:\n";
  }
  if (ops.has_named_streams(path.c_str())) {
    return L"The file has named data streams, which an overwrite of the file does not reach; it was "
           L"not shredded:\n";
  }
  return nullptr;
}

// Opens and checks the file and overwrites it; answers its size.
bool Overwrite(const ShredFileOps& ops, const std::wstring& path, int passes, uint64_t& size) {
  const HANDLE file = ops.open(path.c_str());
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    ops.report(L"Has an error on call the CreateFile function\n" + path);
    return false;
  }
  // What was opened decides, not what the path showed before: it may have been replaced since.
  BY_HANDLE_FILE_INFORMATION info = {};
  const wchar_t* refusal = ops.query(file, &info)
                               ? RefusalOfOpened(ops, path, info)
                               : L"The file could not be examined, so it was not shredded:\n";
  size = FileSizeFromHalves(info.nFileSizeHigh, info.nFileSizeLow);
  if (refusal != nullptr || size == 0 || passes == 0) {
    ops.close(file);
    if (refusal != nullptr) ops.report(refusal + path);
    return refusal == nullptr;
  }
  return OverwriteInPlace(ops, path, file, info, passes);
}

bool DeleteFolderContents(const ShredFileOps& ops, const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE find = ops.find_first((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool all_gone = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ops.follows_link(path.c_str()))) {
      // Removing a link to a folder can remove the folder it points to: keep the link.
      all_gone = false;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      all_gone = DeleteFolderContents(ops, path) && ops.remove_folder(path.c_str()) && all_gone;
    } else {
      all_gone = ops.remove(path.c_str()) && all_gone;
    }
  } while (ops.find_next(find, &found));
  ops.find_close(find);
  return all_gone;
}

}  // namespace

const ShredFileOps& DefaultShredFileOps() { return kProductOps; }
const ShredFileOps& CurrentShredFileOps() { return *current_ops; }
const ShredFileOps* SetShredFileOps(const ShredFileOps* ops) {
  const ShredFileOps* previous = current_ops;
  current_ops = ops != nullptr ? ops : &kProductOps;
  return previous;
}

std::wstring RenamePasses(const std::wstring& path, int passes) {
  const ShredFileOps& ops = CurrentShredFileOps();
  const size_t slash = path.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  std::wstring current = path;
  wchar_t letter = L'a';
  for (int pass = 0; pass < passes; ++pass) {
    const std::wstring name = folder + L"\\" + letter;
    // MoveFileW never replaces an existing file: a taken name leaves the file where it is.
    if (ops.move(current.c_str(), name.c_str())) current = name;
    letter = letter == L'y' ? L'a' : wchar_t(letter + 1);
  }
  return passes > 0 ? current : std::wstring();
}

bool ShredFile(const std::wstring& path, int passes) {
  const ShredFileOps& ops = CurrentShredFileOps();
  if (!CheckPath(ops, path)) return false;
  if (passes < 0) {
    ops.report(L"The number of passes cannot be negative (" + std::to_wstring(passes) +
               L"), so nothing was shredded:\n" + path);
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!ops.get_attributes(path.c_str(), &data)) {
    ops.report(L"The file was not found, so it was not shredded:\n" + path);
    return false;
  }
  if (const wchar_t* refusal = RefusalOf(data.dwFileAttributes)) {
    ops.report(refusal + path);
    return false;
  }
  if (ops.follows_link(path.c_str())) {
    ops.report(L"This is a link, or lies elsewhere than its name says; neither it nor what it points "
               L"to was shredded:\n" + path);
    return false;
  }
  uint64_t size = 0;
  if (!Overwrite(ops, path, passes, size)) return false;
  if (passes == 0 && size != 0) return true;
  // An empty file has nothing to overwrite or hide behind other names.
  const std::wstring last = size != 0 ? RenamePasses(path, passes) : path;
  if (!ops.remove(last.c_str())) {
    ops.report(L"The file was overwritten but could not be deleted:\n" + last);
    return false;
  }
  return true;
}

bool DeleteFileOrFolder(const std::wstring& path, bool allow_undo) {
  const ShredFileOps& ops = CurrentShredFileOps();
  if (!CheckPath(ops, path)) return false;
  // The recycle bin keeps links inside a folder as links.
  if (allow_undo) return ops.shell_delete(path.c_str(), kShellRecycleFlags) == 0;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!ops.get_attributes(path.c_str(), &data)) return false;
  const DWORD attributes = data.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !ops.follows_link(path.c_str())) {
    return DeleteFolderContents(ops, path) && ops.remove_folder(path.c_str());
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return ops.remove(path.c_str()) != FALSE;
}
