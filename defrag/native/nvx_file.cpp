/*
 * Opens, writes, controls and closes files through the replaceable native I/O object returned by
 * nvx_io. Each handle tracks its own write position, and a file opened with nvx_fbopen also
 * collects small writes in a buffer until it is full or the file is closed. nvx_fwrite decides
 * what to hold and nvx_fwrite_helper does the physical writes. Failed native calls store their
 * status before tracing, and the functions then return null, 0 or -1.
 */
#include "defrag/native/nvx_file.h"

#include <cstring>

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

namespace {

struct open_mode {
  const char* name;
  ACCESS_MASK access;
  ULONG disposition;
};

// The first row is also the fallback for an unknown mode. The append rows leave out GENERIC_WRITE,
// which is how nvx_fopen recognises them.
const open_mode modes[] = {
    {"r", GENERIC_READ, FILE_OPEN},
    {"w", GENERIC_WRITE, FILE_OVERWRITE_IF},
    {"r+", GENERIC_READ | GENERIC_WRITE, FILE_OPEN},
    {"w+", GENERIC_READ | GENERIC_WRITE, FILE_OVERWRITE_IF},
    {"a", FILE_APPEND_DATA, FILE_OPEN_IF},
    {"a+", GENERIC_READ | FILE_APPEND_DATA, FILE_OPEN_IF},
};

constexpr uint32_t kFileSystemDeviceType = 9;

}  // namespace

nvx_file* nvx_fopen(const wchar_t* path, const char* mode) {
  if (!path) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_fopen");
    return nullptr;
  }
  if (!mode) {
    nvx_trace(0, "ERROR: %s: the second parameter is incorrect", "nvx_fopen");
    return nullptr;
  }
  const open_mode* chosen = &modes[0];
  for (const open_mode& m : modes)
    if (std::strcmp(mode, m.name) == 0) chosen = &m;
  UNICODE_STRING us;
  HANDLE handle = nullptr;
  NTSTATUS status = nvx_path_string(&us, path);
  // SYNCHRONIZE is added because the synchronous I/O option requires it. If the path could not be
  // converted, the open is skipped and that status is reported instead.
  if (NT_SUCCESS(status))
    status = nvx_io().create_file(&handle, chosen->access | SYNCHRONIZE, &us, OBJ_CASE_INSENSITIVE,
                                  FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, chosen->disposition,
                                  FILE_SYNCHRONOUS_IO_NONALERT);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "nvx_fopen", path);
    return nullptr;
  }
  auto* file = static_cast<nvx_file*>(nvx_malloc(sizeof(nvx_file), 0));
  if (!file) {
    nvx_trace(0, "ERROR: %s: not enough memory", "nvx_fopen");
    // The file is already open at this point, so its handle has to be closed before giving up.
    nvx_io().close(handle);
    return nullptr;
  }
  // Zeroing leaves the buffer null, which makes the file unbuffered until nvx_fbopen attaches one,
  // and starts both offsets at 0.
  std::memset(file, 0, sizeof *file);
  file->handle = handle;
  // True for "a" and "a+" only: the writing modes have GENERIC_WRITE, and "r" has no append right.
  file->append = !(chosen->access & GENERIC_WRITE) && (chosen->access & FILE_APPEND_DATA);
  return file;
}

nvx_file* nvx_fbopen(const wchar_t* path, const char* mode, uint32_t buffer_size) {
  nvx_file* file = nvx_fopen(path, mode);
  if (!file) return nullptr;
  file->buffer = static_cast<unsigned char*>(nvx_malloc(buffer_size, 0));
  if (!file->buffer) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory for %ls", "nvx_fbopen", buffer_size, path);
    // With the buffer still null, nvx_fclose only closes the handle and frees the record.
    nvx_fclose(file);
    return nullptr;
  }
  file->buffer_size = buffer_size;
  return file;
}

uint32_t nvx_fwrite_helper(const void* data, nvx_file* file, uint32_t length) {
  if (!data) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_fwrite_helper");
    return 0;
  }
  if (!file) {
    nvx_trace(0, "ERROR: %s: the second parameter is incorrect", "nvx_fwrite_helper");
    return 0;
  }
  ULONG_PTR written = 0;
  // In append mode write_offset does not choose the position, but it still advances below so that
  // the bookkeeping in nvx_fwrite stays consistent.
  NTSTATUS status = nvx_io().write(file->handle, data, length, file->append ? kNvxWriteAtEnd : file->write_offset,
                                   &written);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot write to a file", "nvx_fwrite_helper");
    return 0;
  }
  // A successful write that reports no count is taken as complete; returning 0 would look like a
  // failure to the callers.
  if (written == 0) written = length;
  file->write_offset += written;
  return static_cast<uint32_t>(written);
}

uint32_t nvx_fwrite(const void* data, uint32_t length, nvx_file* file) {
  if (!data || !file) return 0;
  if (!file->buffer || !file->buffer_size) {
    file->logical_offset += length;
    return nvx_fwrite_helper(data, file, length);
  }
  // While nobody interferes, write_offset + bytes_held equals logical_offset: after 10 buffered
  // bytes from the start these are 0, 10 and 10. Any other relation means that write_offset was
  // set from outside.
  if (file->write_offset != file->logical_offset - file->bytes_held) {
    // Something moved the write offset: the held bytes belong where the caller wrote them.
    uint64_t moved = file->write_offset;
    if (file->bytes_held) {
      // Continuing that example, if write_offset was set to 500, the 10 held bytes are first
      // written at 10 - 10 = 0, and then both offsets become 500.
      file->write_offset = file->logical_offset - file->bytes_held;
      if (!nvx_fwrite_helper(file->buffer, file, file->bytes_held)) {
        // On failure the requested position is put back and the bytes stay held, so the next call
        // tries again.
        file->write_offset = moved;
        return 0;
      }
      file->bytes_held = 0;
    }
    file->write_offset = file->logical_offset = moved;
  }
  // Comparing with the free space avoids the overflow that adding length to bytes_held could
  // cause. With a buffer of 100 and 80 bytes held, 30 more exceed the 20 free, so the 80 are
  // written first.
  if (length > file->buffer_size - file->bytes_held && file->bytes_held) {
    if (!nvx_fwrite_helper(file->buffer, file, file->bytes_held)) return 0;
    file->bytes_held = 0;
  }
  // Data at least as large as the buffer goes straight to the file. Any held bytes were written
  // just above, so the order is kept.
  if (length >= file->buffer_size) {
    file->logical_offset += length;
    return nvx_fwrite_helper(data, file, length);
  }
  std::memcpy(file->buffer + file->bytes_held, data, length);
  file->bytes_held += length;
  file->logical_offset += length;
  // The bytes are only held at this point, so an error in writing them shows up in a later write.
  return length;
}

int nvx_ioctl(nvx_file* file, uint32_t code, const char* description, void* out, uint32_t out_size,
              uint32_t* returned) {
  if (!file) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_ioctl");
    return -1;
  }
  // The output is cleared first, so the caller never sees stale data in it when the request fails.
  if (out && out_size) std::memset(out, 0, out_size);
  if (returned) *returned = 0;
  ULONG_PTR count = 0;
  // The upper 16 bits of a control code are its device type: 0x00090064 shifted right by 16 gives
  // 9 and goes to the file-system call, while a code starting with 0x0007 goes to the device call.
  NTSTATUS status = (code >> 16) == kFileSystemDeviceType
                        ? nvx_io().fs_control(file->handle, code, nullptr, 0, out, out_size, &count)
                        : nvx_io().device_control(file->handle, code, nullptr, 0, out, out_size, &count);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    if (description)
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: %s failed", "nvx_ioctl", description);
    else
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: IOCTL %u failed", "nvx_ioctl", code);
    return -1;
  }
  if (returned) *returned = static_cast<uint32_t>(count);
  return 0;
}

int nvx_fflush(nvx_file* file) {
  if (!file) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_fflush");
    return -1;
  }
  NTSTATUS status = nvx_io().flush(file->handle);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot flush file buffers", "nvx_fflush");
    return -1;
  }
  return 0;
}

void nvx_fclose(nvx_file* file) {
  if (!file) return;
  if (file->buffer) {
    // Held bytes must be written before the buffer is freed and the handle closed.
    if (file->bytes_held) nvx_fwrite_helper(file->buffer, file, file->bytes_held);
    nvx_free(file->buffer);
  }
  nvx_io().close(file->handle);
  nvx_free(file);
}

int nvx_create_directory(const wchar_t* path) {
  if (!path) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_create_directory");
    return -1;
  }
  UNICODE_STRING us;
  HANDLE handle = nullptr;
  // Only the last part of the path is created; a missing parent directory is an error.
  NTSTATUS status = nvx_path_string(&us, path);
  if (NT_SUCCESS(status))
    status = nvx_io().create_file(&handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, &us, OBJ_CASE_INSENSITIVE,
                                  FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                  FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
  if (NT_SUCCESS(status)) {
    nvx_io().close(handle);
    return 0;
  }
  // A name that is already there counts as success, so callers need not check for the directory
  // first.
  if (status == STATUS_OBJECT_NAME_COLLISION) return 0;
  nvx_set_last_status(status);
  nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot create %ls", "nvx_create_directory", path);
  return -1;
}

int nvx_delete_file(const wchar_t* path) {
  if (!path) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_delete_file");
    return -1;
  }
  UNICODE_STRING us;
  NTSTATUS status = nvx_path_string(&us, path);
  // If the conversion failed, nothing is deleted, and its status goes through the same error
  // report below.
  if (NT_SUCCESS(status)) status = nvx_io().delete_file(&us, OBJ_CASE_INSENSITIVE);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot delete %ls", "nvx_delete_file", path);
    return -1;
  }
  return 0;
}
