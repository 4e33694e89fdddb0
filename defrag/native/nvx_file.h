#pragma once
// Files and volumes opened by native path (\??\C:, \??\C:\reports\name), with a buffered
// write in the manner of the runtime library's streams.
#include <cstdint>

#include "defrag/native/nt_api.h"

struct nvx_file {
  HANDLE handle;
  uint64_t write_offset;    // where the next physical write goes
  unsigned char* buffer;    // null for an unbuffered file
  uint32_t buffer_size;
  uint32_t bytes_held;
  uint64_t logical_offset;  // what the caller has written, buffered bytes included
  bool append;              // writes land at the end of the file
};

// Modes: "r", "w", "r+", "w+", "a", "a+"; anything else opens as "r".
nvx_file* nvx_fopen(const wchar_t* path, const char* mode);
nvx_file* nvx_fbopen(const wchar_t* path, const char* mode, uint32_t buffer_size);
uint32_t nvx_fwrite(const void* data, uint32_t length, nvx_file* file);
uint32_t nvx_fwrite_helper(const void* data, nvx_file* file, uint32_t length);
// A control request without input; codes of device type 9 are file-system controls.
int nvx_ioctl(nvx_file* file, uint32_t code, const char* description, void* out, uint32_t out_size,
              uint32_t* returned);
int nvx_fflush(nvx_file* file);
void nvx_fclose(nvx_file* file);
int nvx_create_directory(const wchar_t* path);
int nvx_delete_file(const wchar_t* path);
