/*
 * Opens one listed file or directory through the native I/O table, with options taken from the
 * entry's attributes and access from the purpose and the Windows version. A path that names one of
 * the tabled NTFS index metafiles is first swapped for the full name of its index stream. Once the
 * arguments have passed the check, the handle is either open and owned by the caller, or null.
 */
#include "defrag/native/filelist/nvx_defrag_open.h"

#include <cwchar>

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

struct metafile_row {
  const wchar_t* name;
  const wchar_t* opened_as;
};

// NTFS metafiles whose data lives in an index stream: their plain names open nothing useful.
const metafile_row metafiles[] = {
    {L"$Secure:$SDH", L"$Secure:$SDH:$INDEX_ALLOCATION"},
    {L"$Secure:$SII", L"$Secure:$SII:$INDEX_ALLOCATION"},
    {L"$Extend", L"$Extend:$I30:$INDEX_ALLOCATION"},
    {L"$Extend\\$Quota:$Q", L"$Extend\\$Quota:$Q:$INDEX_ALLOCATION"},
    {L"$Extend\\$Quota:$O", L"$Extend\\$Quota:$O:$INDEX_ALLOCATION"},
    {L"$Extend\\$ObjId:$O", L"$Extend\\$ObjId:$O:$INDEX_ALLOCATION"},
    {L"$Extend\\$Reparse:$R", L"$Extend\\$Reparse:$R:$INDEX_ALLOCATION"},
    {L"$Extend\\$RmMetadata", L"$Extend\\$RmMetadata:$I30:$INDEX_ALLOCATION"},
    {L"$Extend\\$RmMetadata\\$Txf", L"$Extend\\$RmMetadata\\$Txf:$I30:$INDEX_ALLOCATION"},
    {L"$Extend\\$RmMetadata\\$TxfLog", L"$Extend\\$RmMetadata\\$TxfLog:$I30:$INDEX_ALLOCATION"},
};

// path[4] is the drive letter, and the name inside the volume begins at index 7.
constexpr size_t kPrefixChars = 7;  // \??\X:\ .

int windows_version() {
  static int version = -1;
  if (version < 0) version = nvx_os_version();
  return version;
}

}  // namespace

NTSTATUS nvx_defrag_fopen(const nvx_filelist_entry* entry, HANDLE* handle, int purpose) {
  // A rejected argument returns before the handle is written, so the caller's variable keeps its
  // old value.
  if (!entry || !handle || !entry->path || !entry->path[0]) return STATUS_INVALID_PARAMETER;
  int version = windows_version();
  ULONG options;
  // A directory must not get FILE_NON_DIRECTORY_FILE, which would fail its open, so the entry's
  // attributes have to be filled in before this call.
  if (entry->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY)
    options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
  else
    options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING | (version >= 60 ? FILE_NON_DIRECTORY_FILE : 0);
  // Opens the reparse point itself instead of following it to its target.
  if (entry->attributes & NVX_FILE_ATTRIBUTE_REPARSE_POINT) options |= FILE_OPEN_REPARSE_POINT;
  ACCESS_MASK access = SYNCHRONIZE;
  if (version >= 60 || purpose == DEFRAG_OPEN_INFO) access |= FILE_READ_ATTRIBUTES;

  const wchar_t* path = entry->path;
  wchar_t replaced[261];
  size_t length = std::wcslen(path);
  if (length >= 9 && path[kPrefixChars] == L'$') {
    for (const metafile_row& row : metafiles) {
      if (nvx_wcsistr(path, row.name) && length == std::wcslen(row.name) + kPrefixChars) {
        std::swprintf(replaced, 261, L"\\??\\%lc:\\%ls", static_cast<wint_t>(path[4]), row.opened_as);
        replaced[260] = 0;
        nvx_trace(0, "INFO:  %s: %ls used instead of %ls", "nvx_defrag_fopen", replaced, path);
        path = replaced;
        break;
      }
    }
  }
  UNICODE_STRING us;
  *handle = nullptr;
  NTSTATUS status = nvx_path_string(&us, path);
  if (NT_SUCCESS(status))
    status = nvx_io().create_file(handle, access, &us, 0, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  FILE_OPEN, options);
  if (!NT_SUCCESS(status)) *handle = nullptr;
  return status;
}
