// The file-tree walk: the files of a directory (and below) listed with their maps.
#include <cstring>
#include <cwchar>

#include "defrag/native/filelist/nvx_defrag_open.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/filelist/nvx_ftw_internal.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr ULONG kListingBufferSize = 16384;
// The fixed part of a record before its name; a record is read only when at least this much lies
// inside the batch.
constexpr size_t kRecordHeaderBytes = offsetof(FILE_BOTH_DIR_INFORMATION, FileName);

// One set of these is shared by every level of the recursion, so all levels add to the same list.
struct walk_callbacks {
  uint32_t flags;
  nvx_ftw_filter_callback filter;
  nvx_ftw_progress_callback progress;
  nvx_ftw_stop_callback stop;
  void* user_data;
  nvx_filelist_entry** list;
};

HANDLE ftw_open_directory(const wchar_t* path) {
  UNICODE_STRING us;
  HANDLE handle = nullptr;
  NTSTATUS status = nvx_path_string(&us, path);
  if (NT_SUCCESS(status))
    status = nvx_io().create_file(&handle, SYNCHRONIZE | FILE_LIST_DIRECTORY, &us, OBJ_CASE_INSENSITIVE, 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                  FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (!NT_SUCCESS(status)) {
    // The walk passes over a directory that cannot be opened and goes on with the others; the
    // reason is kept only in the last status and the trace.
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "ftw_open_directory", path);
    return nullptr;
  }
  return handle;
}

// Builds the entry for one record and links it into the list. Null means failure, and an entry
// already linked has then been taken out again, so no half-filled one stays behind.
nvx_filelist_entry* ftw_add_entry_to_filelist(const wchar_t* directory, const walk_callbacks& cb,
                                              const FILE_BOTH_DIR_INFORMATION* record, size_t name_chars) {
  if (!record) return nullptr;
  if (!directory || !directory[0]) {
    nvx_trace(0, "ERROR: %s: path is empty", "ftw_add_entry_to_filelist");
    return nullptr;
  }
  nvx_filelist_entry* entry = nvx_ring_insert(cb.list, static_cast<nvx_filelist_entry*>(nullptr));
  if (!entry) return nullptr;
  // FileName carries no terminator, so two extra bytes hold one.
  size_t name_bytes = name_chars * sizeof(wchar_t) + 2;
  entry->name = static_cast<wchar_t*>(nvx_malloc(name_bytes, 0));
  if (!entry->name) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "ftw_add_entry_to_filelist",
              static_cast<unsigned>(name_bytes));
    free_entry(cb.list, entry);
    return nullptr;
  }
  std::memset(entry->name, 0, name_bytes);
  std::memcpy(entry->name, record->FileName, name_chars * sizeof(wchar_t));
  size_t directory_chars = std::wcslen(directory);
  bool separator = directory[directory_chars - 1] != L'\\';
  size_t path_chars = directory_chars + name_chars + 1 + (separator ? 1 : 0);
  entry->path = static_cast<wchar_t*>(nvx_malloc(path_chars * sizeof(wchar_t), 0));
  if (!entry->path) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "ftw_add_entry_to_filelist",
              static_cast<unsigned>(path_chars * sizeof(wchar_t)));
    free_entry(cb.list, entry);
    return nullptr;
  }
  std::wmemcpy(entry->path, directory, directory_chars);
  size_t at = directory_chars;
  if (separator) entry->path[at++] = L'\\';
  std::wmemcpy(entry->path + at, entry->name, name_chars);
  entry->path[path_chars - 1] = 0;
  entry->attributes = record->FileAttributes;
  entry->creation_time = record->CreationTime.QuadPart;
  entry->modification_time = record->LastWriteTime.QuadPart;
  entry->access_time = record->LastAccessTime.QuadPart;
  // The dump opens the file by the entry's path and picks options by its attributes, so it must
  // come after both are set.
  if ((cb.flags & NVX_FTW_DUMP_FILES) && nvx_ftw_dump_file(entry, cb.stop, cb.user_data) < 0) {
    free_entry(cb.list, entry);
    return nullptr;
  }
  return entry;
}

// Walking into . or .. would list the same directories again without end.
bool dot_or_empty(const wchar_t* name, size_t chars) {
  return chars == 0 || (chars == 1 && name[0] == L'.') || (chars == 2 && name[0] == L'.' && name[1] == L'.');
}

// Cursor over the records of one listing batch; a record that does not lie inside the batch
// ends it.
struct listing_batch {
  const unsigned char* data;
  ULONG_PTR size;
  size_t offset;
  bool started;

  const FILE_BOTH_DIR_INFORMATION* next(size_t* name_chars) {
    // NextEntryOffset counts from the current record, which an earlier call has already checked;
    // zero marks the last one. The first call skips the step and looks at offset 0.
    if (started) {
      ULONG step = reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(data + offset)->NextEntryOffset;
      if (step == 0) return nullptr;
      offset += step;
    }
    started = true;
    // This check comes before the record's fields are read and also keeps the subtraction below
    // from wrapping. With a size of 0 the first record already fails it, so an empty batch gives
    // null.
    if (offset % 8 || offset + kRecordHeaderBytes > size) return nullptr;
    auto* record = reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(data + offset);
    if (record->FileNameLength % 2 || record->FileNameLength > size - offset - kRecordHeaderBytes) return nullptr;
    *name_chars = record->FileNameLength / sizeof(wchar_t);
    return record;
  }
};

// Lists one directory and calls itself with the path of each subdirectory it may enter. Returns 0
// at the end, -1 when memory or an entry fails and -2 after a stop; a directory that cannot be
// opened or listed to its end still counts as 0. Each level holds its own handle and buffer until
// it returns.
int ftw_helper(const wchar_t* path, const walk_callbacks& cb) {
  HANDLE directory = ftw_open_directory(path);
  if (!directory) return 0;
  auto* buffer = static_cast<unsigned char*>(nvx_malloc(kListingBufferSize, NVX_ALLOC_RETRY));
  if (!buffer) {
    nvx_io().close(directory);
    return -1;
  }
  std::memset(buffer, 0, kListingBufferSize);
  listing_batch batch = {buffer, 0, 0, false};
  bool have_batch = false;
  int result = 0;
  for (;;) {
    if (cb.stop && cb.stop(cb.user_data)) {
      result = -2;
      break;
    }
    size_t name_chars = 0;
    // Records come from the current batch until it runs out; only then is the file system asked
    // for more, carrying on where the last answer ended.
    const FILE_BOTH_DIR_INFORMATION* record = have_batch ? batch.next(&name_chars) : nullptr;
    if (!record) {
      std::memset(buffer, 0, kListingBufferSize);
      ULONG_PTR returned = 0;
      NTSTATUS status =
          nvx_io().query_directory(directory, buffer, kListingBufferSize, FileBothDirectoryInformation, FALSE, &returned);
      if (status == STATUS_NO_MORE_FILES) break;
      // A listing error ends this directory only; the entries found so far stay and the result is
      // still 0.
      if (!NT_SUCCESS(status)) {
        nvx_set_last_status(status);
        nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get directory information", "ftw_helper");
        break;
      }
      batch = {buffer, returned, 0, false};
      have_batch = true;
      record = batch.next(&name_chars);
      if (!record) break;  // a batch without records would be asked for again and again
    }
    if (dot_or_empty(record->FileName, name_chars)) continue;
    nvx_filelist_entry* entry = ftw_add_entry_to_filelist(path, cb, record, name_chars);
    if (!entry) {
      result = -1;
      break;
    }
    // A stop during the dump comes back as success with an empty map, so it is asked again before
    // the entry reaches progress and filter.
    if (cb.stop && cb.stop(cb.user_data)) {
      nvx_trace(0, "INFO:  %s: terminated by user", "ftw_helper");
      result = -2;
      break;
    }
    if (cb.progress) cb.progress(entry, cb.user_data);
    int skip = cb.filter ? cb.filter(entry, cb.user_data) : 0;
    // The filter sees files too, but its answer matters only for directories. Reparse points are
    // not entered, because a junction can lead to another volume or back up the tree.
    if ((entry->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY) && (cb.flags & NVX_FTW_WALK_SUBDIRS) && skip == 0 &&
        !(entry->attributes & NVX_FILE_ATTRIBUTE_REPARSE_POINT)) {
      int below = ftw_helper(entry->path, cb);
      // A failure or stop below ends every level above it, each passing the same code up.
      if (below < 0) {
        result = below;
        break;
      }
    }
  }
  nvx_io().close(directory);
  nvx_free(buffer);
  return result;
}

}  // namespace

// Adds the walked directory itself as ".", a record the walk skips. Failing to read its attributes
// or times is only traced; running out of memory or a failed dump removes the entry and returns
// -1.
int ftw_add_root_directory(const wchar_t* path, nvx_filelist_entry** list, uint32_t flags,
                           nvx_ftw_filter_callback filter, nvx_ftw_progress_callback progress,
                           nvx_ftw_stop_callback stop, void* user_data) {
  if (!path || !path[0]) {
    nvx_trace(0, "ERROR: %s: path is empty", "ftw_add_root_directory");
    return -1;
  }
  nvx_filelist_entry* entry = nvx_ring_insert(list, static_cast<nvx_filelist_entry*>(nullptr));
  if (!entry) return -1;
  size_t path_bytes = (std::wcslen(path) + 1) * sizeof(wchar_t);
  entry->path = static_cast<wchar_t*>(nvx_malloc(path_bytes, NVX_ALLOC_RETRY));
  entry->name = static_cast<wchar_t*>(nvx_malloc(2 * sizeof(wchar_t), NVX_ALLOC_RETRY));
  if (!entry->path || !entry->name) {
    free_entry(list, entry);
    return -1;
  }
  std::memcpy(entry->path, path, path_bytes);
  entry->name[0] = L'.';
  entry->name[1] = 0;
  // Makes nvx_defrag_fopen use directory options, and stays as the value if the real attributes
  // cannot be read.
  entry->attributes = NVX_FILE_ATTRIBUTE_DIRECTORY;
  HANDLE handle = nullptr;
  NTSTATUS status = nvx_defrag_fopen(entry, &handle, DEFRAG_OPEN_INFO);
  if (NT_SUCCESS(status)) {
    FILE_BASIC_INFORMATION info = {};
    status = nvx_io().query_file(handle, &info, sizeof info, FileBasicInformation, nullptr);
    if (NT_SUCCESS(status)) {
      entry->attributes = info.FileAttributes;
      entry->creation_time = info.CreationTime.QuadPart;
      entry->modification_time = info.LastWriteTime.QuadPart;
      entry->access_time = info.LastAccessTime.QuadPart;
      nvx_trace(0, "INFO:  %s: root directory flags: %u", "ftw_add_root_directory", entry->attributes);
    } else {
      nvx_set_last_status(status);
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get basic file information", "ftw_add_root_directory");
    }
    nvx_io().close(handle);
  } else {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "ftw_add_root_directory", path);
  }
  if ((flags & NVX_FTW_DUMP_FILES) && nvx_ftw_dump_file(entry, stop, user_data) < 0) {
    free_entry(list, entry);
    return -1;
  }
  if (progress) progress(entry, user_data);
  // The filter's answer is not used for the root.
  if (filter) filter(entry, user_data);
  return 0;
}

int ftw_walk(const wchar_t* path, nvx_filelist_entry** list, uint32_t flags, nvx_ftw_filter_callback filter,
             nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data) {
  walk_callbacks cb = {flags, filter, progress, stop, user_data, list};
  return ftw_helper(path, cb);
}

// Walks the path and returns the list, which the caller frees with nvx_free_filelist. A null
// result can mean a failure or that nothing was listed.
nvx_filelist_entry* nvx_ftw(const wchar_t* path, uint32_t flags, nvx_ftw_filter_callback filter,
                            nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data) {
  if (!path) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_ftw");
    return nullptr;
  }
  // Without dumps no fragment counts are read, so the resident filter would have nothing to judge
  // by.
  if ((flags & NVX_FTW_SKIP_RESIDENT_STREAMS) && !(flags & NVX_FTW_DUMP_FILES)) {
    nvx_trace(0, "ERROR: %s: NVX_FTW_DUMP_FILES flag must be set to accept NVX_FTW_SKIP_RESIDENT_STREAMS", "nvx_ftw");
    flags &= ~NVX_FTW_SKIP_RESIDENT_STREAMS;
  }
  nvx_filelist_entry* list = nullptr;
  // Only -1 discards the list; a stop gives -2 and keeps what was found so far.
  if (ftw_walk(path, &list, flags, filter, progress, stop, user_data) == -1 && !(flags & NVX_FTW_KEEP_PARTIAL_LIST)) {
    nvx_free_filelist(list);
    return nullptr;
  }
  if (flags & NVX_FTW_SKIP_RESIDENT_STREAMS) drop_resident_streams(&list);
  drop_entries_without_path(&list);
  return list;
}
