// Reading the map of one file through the file system's retrieval-pointer request.
#include <cstring>

#include "defrag/native/filelist/nvx_defrag_open.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr uint32_t kHeaderBytes = 16;  // run count, padding, starting VCN
constexpr uint32_t kRunBytes = 16;     // next VCN, LCN
constexpr uint32_t kBufferSize = kHeaderBytes + 512 * kRunBytes;
constexpr uint64_t kNoClusters = ~0ULL;  // LCN of a run without clusters on the volume
constexpr unsigned kLoopSuspicion = 1000;

uint64_t read_u64(const unsigned char* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

enum class batch_result { more, done, empty_map, wrong_map, no_memory };

// Appends the runs of one answer; `next_vcn` receives where the next request starts.
batch_result take_runs(nvx_filelist_entry* entry, const unsigned char* buffer, ULONG_PTR returned, bool overflow,
                       uint64_t* next_vcn) {
  uint32_t count = 0;
  std::memcpy(&count, buffer, sizeof count);
  uint64_t room = returned > kHeaderBytes ? (returned - kHeaderBytes) / kRunBytes : 0;
  if (count > room) count = static_cast<uint32_t>(room);
  if (count == 0) return overflow ? batch_result::empty_map : batch_result::done;
  uint64_t start = read_u64(buffer + 8);
  for (uint32_t i = 0; i < count; i++) {
    const unsigned char* run = buffer + kHeaderBytes + i * kRunBytes;
    uint64_t next = read_u64(run);
    uint64_t lcn = read_u64(run + 8);
    // Runs follow each other: a next VCN that does not move forward makes the map nonsense.
    if (next == 0 || next <= start) return batch_result::wrong_map;
    if (lcn != kNoClusters && !append_extent(&entry->disposition, start, lcn, next - start))
      return batch_result::no_memory;
    start = next;
  }
  *next_vcn = start;
  return overflow ? batch_result::more : batch_result::done;
}

}  // namespace

int nvx_ftw_dump_file(nvx_filelist_entry* entry, nvx_ftw_stop_callback stop, void* user_data) {
  if (!entry) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_ftw_dump_file");
    return -1;
  }
  clear_disposition(&entry->disposition);
  HANDLE handle = nullptr;
  NTSTATUS status = nvx_defrag_fopen(entry, &handle, DEFRAG_OPEN_EXTENTS);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "nvx_ftw_dump_file", entry->path ? entry->path : L"");
    return 0;
  }
  auto* buffer = static_cast<unsigned char*>(nvx_malloc(kBufferSize, NVX_ALLOC_RETRY));
  if (!buffer) {
    nvx_io().close(handle);
    return -1;
  }
  int result = 0;
  uint64_t vcn = 0;
  for (unsigned requests = 1;; requests++) {
    std::memset(buffer, 0, kBufferSize);
    ULONG_PTR returned = 0;
    status = nvx_io().fs_control(handle, FSCTL_GET_RETRIEVAL_POINTERS, &vcn, sizeof vcn, buffer, kBufferSize,
                                 &returned);
    if (status == STATUS_END_OF_FILE) {
      clear_disposition(&entry->disposition);
      break;
    }
    if (status != STATUS_SUCCESS && status != STATUS_BUFFER_OVERFLOW) {
      nvx_set_last_status(status);
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: dump failed for %ls", "nvx_ftw_dump_file", entry->path);
      clear_disposition(&entry->disposition);
      result = -1;
      break;
    }
    if (stop && stop(user_data)) {
      if (requests > kLoopSuspicion)
        nvx_trace(0, "ERROR: %s: %ls: infinite main loop?", "nvx_ftw_dump_file", entry->path);
      clear_disposition(&entry->disposition);
      break;
    }
    batch_result batch = take_runs(entry, buffer, returned, status == STATUS_BUFFER_OVERFLOW, &vcn);
    if (batch == batch_result::more) continue;
    if (batch == batch_result::done) {
      validate_blockmap(entry);
      break;
    }
    if (batch == batch_result::empty_map)
      nvx_trace(0, "ERROR: %s: %ls: empty map of file detected", "nvx_ftw_dump_file", entry->path);
    else if (batch == batch_result::wrong_map)
      nvx_trace(0, "ERROR: %s: %ls: wrong map of file detected", "nvx_ftw_dump_file", entry->path);
    clear_disposition(&entry->disposition);
    result = batch == batch_result::empty_map ? 0 : -1;
    break;
  }
  nvx_free(buffer);
  nvx_io().close(handle);
  return result;
}
