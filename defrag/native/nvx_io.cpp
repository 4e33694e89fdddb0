/*
 * Passes file, volume, device and symbolic link requests to the native system calls through a
 * table of functions that can be exchanged as a whole. Callers reach the table through nvx_io(),
 * and nvx_set_io_ops() puts another in its place, such as one that answers for simulated volumes.
 * Most requests use a fresh status block and end in finish(), which settles a pending status and
 * hands back the byte count. Failures come back as native status codes; nothing here traces them,
 * and storing one as the thread's last status is a separate call.
 */
#include "defrag/native/nvx_io.h"

namespace {

// Files are opened for synchronous I/O, so a request that the system accepts has ended when
// the call returns; a pending answer only needs the wait that collects the final status.
NTSTATUS finish(NTSTATUS status, HANDLE handle, const IO_STATUS_BLOCK& iosb, ULONG_PTR* returned) {
  if (status == STATUS_PENDING) {
    NtWaitForSingleObject(handle, FALSE, nullptr);
    status = iosb.Status;
  }
  // Only error statuses clear the count. A warning such as STATUS_BUFFER_OVERFLOW comes with valid
  // data, and the reader of the volume bitmap needs the count to know how many bits it got.
  if (returned) *returned = NT_ERROR(status) ? 0 : iosb.Information;
  return status;
}

void object_attributes(OBJECT_ATTRIBUTES* oa, const UNICODE_STRING* path, ULONG flags) {
  // The structure keeps the pointer to the path and does not copy it, so the path must live until
  // the system call has returned. No root directory is given, so the path must be complete.
  InitializeObjectAttributes(oa, const_cast<UNICODE_STRING*>(path), flags, nullptr, nullptr);
}

NTSTATUS ntdll_create_file(HANDLE* handle, ACCESS_MASK access, const UNICODE_STRING* path, ULONG object_flags,
                           ULONG file_attributes, ULONG share, ULONG disposition, ULONG options) {
  OBJECT_ATTRIBUTES oa;
  object_attributes(&oa, path, object_flags);
  IO_STATUS_BLOCK iosb = {};
  *handle = nullptr;
  NTSTATUS status =
      NtCreateFile(handle, access, &oa, &iosb, nullptr, file_attributes, share, disposition, options, nullptr, 0);
  // After a failure the caller finds null and never a stale handle.
  if (!NT_SUCCESS(status)) *handle = nullptr;
  return status;
}

NTSTATUS ntdll_close(HANDLE handle) { return NtClose(handle); }

NTSTATUS ntdll_fs_control(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                          ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  NTSTATUS status = NtFsControlFile(handle, nullptr, nullptr, nullptr, &iosb, code, const_cast<void*>(in), in_size,
                                    out, out_size);
  return finish(status, handle, iosb, returned);
}

NTSTATUS ntdll_device_control(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                              ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  NTSTATUS status = NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, code, const_cast<void*>(in),
                                          in_size, out, out_size);
  return finish(status, handle, iosb, returned);
}

NTSTATUS ntdll_read(HANDLE handle, void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  LARGE_INTEGER at;
  // The offset goes with each request, so reads do not depend on a file position left by an
  // earlier one.
  at.QuadPart = static_cast<LONGLONG>(offset);
  NTSTATUS status = NtReadFile(handle, nullptr, nullptr, nullptr, &iosb, buffer, size, &at, nullptr);
  return finish(status, handle, iosb, returned);
}

NTSTATUS ntdll_write(HANDLE handle, const void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  LARGE_INTEGER at;
  // The marker is not a real offset. A high part of -1 with the special low part tells the system
  // to write at the end of the file as it is at that moment, so the caller need not ask for the
  // size first.
  if (offset == kNvxWriteAtEnd) {
    at.u.LowPart = kFileWriteToEndOfFile;
    at.u.HighPart = -1;
  } else {
    at.QuadPart = static_cast<LONGLONG>(offset);
  }
  NTSTATUS status =
      NtWriteFile(handle, nullptr, nullptr, nullptr, &iosb, const_cast<void*>(buffer), size, &at, nullptr);
  return finish(status, handle, iosb, returned);
}

NTSTATUS ntdll_flush(HANDLE handle) {
  IO_STATUS_BLOCK iosb = {};
  // finish() takes the status block by reference and therefore reads it after the system call has
  // filled it. A copy could be made before the call, since the order in which arguments are
  // evaluated is not fixed.
  return finish(NtFlushBuffersFile(handle, &iosb), handle, iosb, nullptr);
}

NTSTATUS ntdll_query_file(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                          ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  return finish(NtQueryInformationFile(handle, &iosb, out, size, info_class), handle, iosb, returned);
}

NTSTATUS ntdll_query_volume(HANDLE handle, void* out, ULONG size, FS_INFORMATION_CLASS info_class,
                            ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  return finish(NtQueryVolumeInformationFile(handle, &iosb, out, size, info_class), handle, iosb, returned);
}

NTSTATUS ntdll_query_directory(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                               BOOLEAN restart, ULONG_PTR* returned) {
  IO_STATUS_BLOCK iosb = {};
  // FALSE asks for as many entries as fit in the buffer, and the null after it means no name
  // filter. Repeated calls continue the listing on the same handle until restart is set.
  NTSTATUS status =
      NtQueryDirectoryFile(handle, nullptr, nullptr, nullptr, &iosb, out, size, info_class, FALSE, nullptr, restart);
  return finish(status, handle, iosb, returned);
}

NTSTATUS ntdll_delete_file(const UNICODE_STRING* path, ULONG object_flags) {
  OBJECT_ATTRIBUTES oa;
  object_attributes(&oa, path, object_flags);
  // The file is deleted by its path, without a handle for the caller to close.
  return NtDeleteFile(&oa);
}

NTSTATUS ntdll_query_symbolic_link(const UNICODE_STRING* name, ULONG object_flags, UNICODE_STRING* target,
                                   bool* opened) {
  OBJECT_ATTRIBUTES oa;
  object_attributes(&oa, name, object_flags);
  HANDLE link = nullptr;
  // The opened flag tells a link that could not be opened from one that opened but could not be
  // read, which the status alone would not show. The target must arrive with its buffer and
  // maximum length set, and the link is closed whether or not the query succeeds.
  NTSTATUS status = NtOpenSymbolicLinkObject(&link, kSymbolicLinkQuery, &oa);
  *opened = NT_SUCCESS(status);
  if (!*opened) return status;
  status = NtQuerySymbolicLinkObject(link, target, nullptr);
  NtClose(link);
  return status;
}

// Where the system refuses the device map (Wine implements no such query), the logical drives
// and their drive types give the same answer; the query's own status stands when they cannot.
NTSTATUS ntdll_query_device_map(ULONG* drive_map, UCHAR drive_types[32]) {
  nt_process_device_map map = {};
  NTSTATUS status =
      NtQueryInformationProcess(nt_current_process(), kProcessDeviceMap, &map.query, sizeof(map.query), nullptr);
  if (NT_SUCCESS(status)) {
    *drive_map = map.query.drive_map;
    for (int i = 0; i < 32; i++) drive_types[i] = map.query.drive_type[i];
    return status;
  }
  const DWORD drives = GetLogicalDrives();
  // Zero means that the drives could not be listed, so the status of the first query is returned
  // and the outputs stay untouched.
  if (drives == 0) return status;
  *drive_map = drives;
  for (int i = 0; i < 32; i++) {
    const wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
    // Bits 26 to 31 have no drive letter and are never looked up. With drives equal to 4, only i =
    // 2 is asked about, as C:\, and the other 31 entries become DRIVE_NO_ROOT_DIR.
    drive_types[i] = i < 26 && (drives >> i & 1) ? static_cast<UCHAR>(GetDriveTypeW(root)) : DRIVE_NO_ROOT_DIR;
  }
  return STATUS_SUCCESS;
}

// The entries are matched to the fields of nvx_io_ops by position, so a new operation must be put
// in at the same place in both.
const nvx_io_ops ntdll_ops = {
    ntdll_create_file,  ntdll_close,       ntdll_fs_control,      ntdll_device_control, ntdll_read,
    ntdll_write,        ntdll_flush,       ntdll_query_file,      ntdll_query_volume,   ntdll_query_directory,
    ntdll_delete_file,  ntdll_query_symbolic_link, ntdll_query_device_map,
};

// Never null: it starts at the native table, and the setter turns null back into that table, so
// nvx_io() needs no check.
const nvx_io_ops* current_ops = &ntdll_ops;

}  // namespace

const nvx_io_ops& nvx_io() { return *current_ops; }
const nvx_io_ops& nvx_ntdll_io_ops() { return ntdll_ops; }
// Only the pointer is kept, so the table passed in must outlive its use. Passing null restores the
// native calls.
void nvx_set_io_ops(const nvx_io_ops* ops) { current_ops = ops ? ops : &ntdll_ops; }

// The system keeps a thread's last status in its environment block; converting a status to
// its Win32 error stores it there.
void nvx_set_last_status(NTSTATUS status) { RtlNtStatusToDosError(status); }

// Makes the string refer to the caller's path without copying it, so the path must outlive the
// string; it must not be null.
NTSTATUS nvx_path_string(UNICODE_STRING* string, const wchar_t* path) {
  size_t chars = 0;
  while (path[chars]) chars++;
  // Lengths are counted in bytes in 16 bits: 32767 characters make 65534 bytes and fit, while
  // 32768 would make 65536 and wrap to 0. A longer path is refused with an emptied string, so that
  // no shortened name can reach the system.
  if (chars > 32767) {
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
    return STATUS_OBJECT_NAME_INVALID;
  }
  string->Buffer = const_cast<wchar_t*>(path);
  // The length leaves out the terminating zero, as native strings are counted and not terminated.
  string->Length = static_cast<USHORT>(chars * sizeof(wchar_t));
  string->MaximumLength = string->Length;
  return STATUS_SUCCESS;
}
