#pragma once
// Shredding one file: its contents overwritten in place (every byte 0xFF, flushed to the disk,
// then 0x00, flushed again, per pass) and read back, the slack past its end too where it can
// grow into its allocation (overwrite_file.h), then the file renamed to one-letter names in its
// folder and deleted. Only a file that read back as overwritten and was removed counts as
// shredded: folders, wildcards, over-long paths, links, files with other names and files whose
// old clusters an in-place overwrite cannot reach are refused and left alone.
#include <windows.h>

#include <cstdint>
#include <string>

// Every file-system call of the shredder, so tests can replay and fail each step.
struct ShredFileOps {
  BOOL (*get_attributes)(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data);
  HANDLE (*open)(const wchar_t* path);  // INVALID_HANDLE_VALUE on failure
  BOOL (*query)(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
  // The bytes the file system has given the file (slack included); 0 when it does not say.
  uint64_t (*allocation_size)(HANDLE file);
  // Whether the file has data streams beside its unnamed one.
  bool (*has_named_streams)(const wchar_t* path);
  // Whether opening the path reaches anything but the entry of that name in its folder (a link,
  // also one the system does not mark as such); true when it cannot be told.
  bool (*follows_link)(const wchar_t* path);
  HANDLE (*create_mapping)(HANDLE file, uint64_t size);
  void* (*map_view)(HANDLE mapping, uint64_t offset, size_t length);
  BOOL (*flush_view)(void* view, size_t length);
  BOOL (*flush_file)(HANDLE file);
  // Plain writes and reads at an offset; a write is TRUE only when every byte was written.
  BOOL (*write)(HANDLE file, uint64_t offset, const void* data, DWORD length);
  BOOL (*read)(HANDLE file, uint64_t offset, void* data, DWORD length, DWORD* done);
  // Sets the end of the file (to cut it back after its slack was overwritten).
  BOOL (*set_size)(HANDLE file, uint64_t size);
  BOOL (*unmap_view)(void* view);
  BOOL (*close)(HANDLE handle);
  BOOL (*move)(const wchar_t* from, const wchar_t* to);
  BOOL (*remove)(const wchar_t* path);
  BOOL (*remove_folder)(const wchar_t* path);
  HANDLE (*find_first)(const wchar_t* pattern, WIN32_FIND_DATAW* data);
  BOOL (*find_next)(HANDLE find, WIN32_FIND_DATAW* data);
  BOOL (*find_close)(HANDLE find);
  // SHFileOperationW FO_DELETE of the path with those flags; 0 on success.
  int (*shell_delete)(const wchar_t* path, unsigned flags);
  // Tells the user why a file was not shredded (an ownerless message box).
  void (*report)(const std::wstring& text);
};

// The product's table (Win32 calls and message boxes).
const ShredFileOps& DefaultShredFileOps();
// Replaces the table for this process; null restores the product's. Answers the previous one.
const ShredFileOps* SetShredFileOps(const ShredFileOps* ops);
const ShredFileOps& CurrentShredFileOps();

// Bytes mapped at once: a multiple of every allocation granularity, small enough for i686.
constexpr uint64_t kShredWindowBytes = 64ull << 20;
constexpr unsigned kShellDeleteFlags = 0x614;      // silent, no confirmation, no error UI
constexpr unsigned kShellRecycleFlags = 0x654;     // the same, to the recycle bin

// Overwrites, renames and deletes the file with that many passes; true only when the file read
// back as overwritten and is gone. With 0 passes the file is opened and closed and left as it is
// (true); negative passes are refused. Every refusal and failure is reported.
bool ShredFile(const std::wstring& path, int passes);

// Renames the file to "a", "b", ... in its folder, one letter a pass; a taken name is skipped over
// (the file keeps its name). Answers the name the file has at the end (empty for no pass).
std::wstring RenamePasses(const std::wstring& path, int passes);

// Deletes a file or a folder with everything in it. With undo the shell moves it to the recycle
// bin; without, it is deleted here, never entering or removing a link inside a folder. True when
// nothing of it is left.
bool DeleteFileOrFolder(const std::wstring& path, bool allow_undo);
