#pragma once
// The one table through which every file and volume request of the native layer passes.
// Each operation is synchronous: it returns the final status of the request, never
// STATUS_PENDING. The product table calls ntdll; tests put a table in front of it that
// sends the paths and handles of simulated drive letters to a simulated volume.
#include "defrag/native/nt_api.h"

struct nvx_io_ops {
  // path: a native path such as \??\C:\dir\name; object_flags: OBJ_CASE_INSENSITIVE or 0.
  NTSTATUS (*create_file)(HANDLE* handle, ACCESS_MASK access, const UNICODE_STRING* path, ULONG object_flags,
                          ULONG file_attributes, ULONG share, ULONG disposition, ULONG options);
  NTSTATUS (*close)(HANDLE handle);
  NTSTATUS (*fs_control)(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                         ULONG_PTR* returned);
  NTSTATUS (*device_control)(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                             ULONG_PTR* returned);
  NTSTATUS (*read)(HANDLE handle, void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned);
  // offset: a byte offset, or kNvxWriteAtEnd for a file opened for appending.
  NTSTATUS (*write)(HANDLE handle, const void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned);
  NTSTATUS (*flush)(HANDLE handle);
  NTSTATUS (*query_file)(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                         ULONG_PTR* returned);
  NTSTATUS (*query_volume)(HANDLE handle, void* out, ULONG size, FS_INFORMATION_CLASS info_class,
                           ULONG_PTR* returned);
  // Next batch of a directory listing; STATUS_NO_MORE_FILES at its end.
  NTSTATUS (*query_directory)(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                              BOOLEAN restart, ULONG_PTR* returned);
  NTSTATUS (*delete_file)(const UNICODE_STRING* path, ULONG object_flags);
  // target: caller's buffer (Buffer and MaximumLength set); Length receives the target's size.
  // opened tells whether the link itself could be opened.
  NTSTATUS (*query_symbolic_link)(const UNICODE_STRING* name, ULONG object_flags, UNICODE_STRING* target,
                                  bool* opened);
  NTSTATUS (*query_device_map)(ULONG* drive_map, UCHAR drive_types[32]);
};

constexpr ULONGLONG kNvxWriteAtEnd = ~0ULL;

// The table in use; the product's ntdll table until nvx_set_io_ops replaces it.
const nvx_io_ops& nvx_io();
const nvx_io_ops& nvx_ntdll_io_ops();
// Installs a table (null restores the ntdll table); the caller keeps it alive while in use.
void nvx_set_io_ops(const nvx_io_ops* ops);

// Stores a failing status as the thread's last-status value, which TRACE_NT_STATUS reports.
void nvx_set_last_status(NTSTATUS status);

// Describes a native path as a counted string; a path too long for one (more than 32767
// characters) is refused with STATUS_OBJECT_NAME_INVALID instead of being cut.
NTSTATUS nvx_path_string(UNICODE_STRING* string, const wchar_t* path);
