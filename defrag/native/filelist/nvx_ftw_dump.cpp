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
// 16 + 512 * 16 = 8208 bytes, room for 512 runs in one answer.
constexpr uint32_t kBufferSize = kHeaderBytes + 512 * kRunBytes;
constexpr uint64_t kNoClusters = ~0ULL;  // LCN of a run without clusters on the volume
constexpr unsigned kLoopSuspicion = 1000;

uint64_t read_u64(const unsigned char* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// What one answer means for the loop in read_runs: ask again, finish with the map as it is, or
// give the map up.
enum class batch_result { more, done, empty_map, wrong_map, no_memory };

// Appends the runs of one answer; `next_vcn` receives where the next request starts.
batch_result take_runs(nvx_disposition* out, const unsigned char* buffer, ULONG_PTR returned, bool overflow,
                       uint64_t* next_vcn) {
  uint32_t count = 0;
  std::memcpy(&count, buffer, sizeof count);
  uint64_t room = returned > kHeaderBytes ? (returned - kHeaderBytes) / kRunBytes : 0;
  // A run count larger than the returned bytes can hold is cut down, so the loop reads only what
  // was answered.
  if (count > room) count = static_cast<uint32_t>(room);
  // No runs although more were announced would repeat the same request for ever, so this ends as
  // an empty map.
  if (count == 0) return overflow ? batch_result::empty_map : batch_result::done;
  uint64_t start = read_u64(buffer + 8);
  for (uint32_t i = 0; i < count; i++) {
    const unsigned char* run = buffer + kHeaderBytes + i * kRunBytes;
    uint64_t next = read_u64(run);
    uint64_t lcn = read_u64(run + 8);
    // Runs follow each other: a next VCN that does not move forward makes the map nonsense.
    if (next == 0 || next <= start) return batch_result::wrong_map;
    // From VCN 0, runs (8, LCN 100), (24, no clusters), (32, LCN 108) give extents at VCN 0 and
    // 24, each 8 long. The hole is left out but still moves start on, and as 100 + 8 = 108 the two
    // make one fragment.
    if (lcn != kNoClusters && !append_extent(out, start, lcn, next - start))
      return batch_result::no_memory;
    start = next;
  }
  *next_vcn = start;
  return overflow ? batch_result::more : batch_result::done;
}

// Reads the runs from `vcn` on into `out` until they reach `until` or the map ends: 0 done,
// -1 a failure (traced), 1 nothing to keep (a stop, or a map the file system calls empty).
int read_runs(HANDLE handle, const wchar_t* path, uint64_t vcn, uint64_t until, nvx_disposition* out,
              nvx_ftw_stop_callback stop, void* user_data) {
  auto* buffer = static_cast<unsigned char*>(nvx_malloc(kBufferSize, NVX_ALLOC_RETRY));
  if (!buffer) return -1;
  int result = 0;
  // Each pass sends one request; vcn goes in as its start and take_runs sets it to the start of
  // the next.
  for (unsigned requests = 1;; requests++) {
    std::memset(buffer, 0, kBufferSize);
    ULONG_PTR returned = 0;
    NTSTATUS status = nvx_io().fs_control(handle, FSCTL_GET_RETRIEVAL_POINTERS, &vcn, sizeof vcn, buffer,
                                          kBufferSize, &returned);
    // The file system has no clusters to report from this VCN on, as with a resident file, so the
    // map is emptied.
    if (status == STATUS_END_OF_FILE) {
      clear_disposition(out);
      result = 1;
      break;
    }
    if (status != STATUS_SUCCESS && status != STATUS_BUFFER_OVERFLOW) {
      nvx_set_last_status(status);
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: dump failed for %ls", "nvx_ftw_dump_file", path);
      result = -1;
      break;
    }
    // Asked after the request, so a stop drops the answer just received along with the earlier
    // runs.
    if (stop && stop(user_data)) {
      if (requests > kLoopSuspicion) nvx_trace(0, "ERROR: %s: %ls: infinite main loop?", "nvx_ftw_dump_file", path);
      clear_disposition(out);
      result = 1;
      break;
    }
    batch_result batch = take_runs(out, buffer, returned, status == STATUS_BUFFER_OVERFLOW, &vcn);
    // With until at 100, an overflowing answer that ends at VCN 64 leads to another request and
    // one that ends at 120 does not.
    if (batch == batch_result::more && vcn < until) continue;
    if (batch == batch_result::more || batch == batch_result::done) break;
    if (batch == batch_result::empty_map)
      nvx_trace(0, "ERROR: %s: %ls: empty map of file detected", "nvx_ftw_dump_file", path);
    else if (batch == batch_result::wrong_map)
      nvx_trace(0, "ERROR: %s: %ls: wrong map of file detected", "nvx_ftw_dump_file", path);
    clear_disposition(out);
    result = batch == batch_result::empty_map ? 1 : -1;
    break;
  }
  // A failed request can leave runs from earlier answers in the map.
  if (result < 0) clear_disposition(out);
  nvx_free(buffer);
  return result;
}

}  // namespace

// Replaces the entry's map with one read from the file system. A file that cannot be opened, a
// stop and an empty map all return 0 with no extents; -1 is left for a null entry, lack of memory,
// a failed request or a wrong map.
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
  int result = read_runs(handle, entry->path, 0, ~0ULL, &entry->disposition, stop, user_data);
  if (result == 0) validate_blockmap(entry);
  nvx_io().close(handle);
  return result < 0 ? -1 : 0;
}

// Overwrites out without freeing what it held; on success the caller owns the new extents. Unlike
// in nvx_ftw_dump_file, a failed open or an end-of-file answer is -1 here.
int nvx_ftw_dump_range(nvx_filelist_entry* entry, uint64_t from_vcn, uint64_t until_vcn, nvx_disposition* out) {
  *out = nvx_disposition{};
  HANDLE handle = nullptr;
  NTSTATUS status = nvx_defrag_fopen(entry, &handle, DEFRAG_OPEN_EXTENTS);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "nvx_ftw_dump_range", entry->path ? entry->path : L"");
    return -1;
  }
  int result = read_runs(handle, entry->path, from_vcn, until_vcn, out, nullptr, nullptr);
  nvx_io().close(handle);
  if (result != 0) clear_disposition(out);
  return result == 0 ? 0 : -1;
}
