#include "defrag/native/nvx_free_regions.h"

#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr uint32_t kHeaderBytes = 16;  // first bit's LCN and the bits left in the volume
constexpr uint32_t kBitmapBytes = 4096;
constexpr uint32_t kBufferSize = kHeaderBytes + kBitmapBytes;

uint64_t read_u64(const unsigned char* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Region reader: regions close where a used cluster follows free ones, and one still open at
// the end of a batch carries over into the next.
struct region_reader {
  nvx_free_region* list = nullptr;
  bool open = false;
  uint64_t start = 0;
  nvx_free_region_callback callback;
  void* user_data;

  // false when the callback asked to stop or memory gave out.
  bool close_at(uint64_t end, bool final) {
    open = false;
    nvx_free_region* region = nvx_ring_insert(&list, list ? list->prev : nullptr);
    if (!region) return false;
    region->lcn = start;
    region->length = end - start;
    int answer = callback ? callback(region, user_data) : 0;
    return final || answer == 0;
  }
};

void trace_bitmap_failure(NTSTATUS status) {
  nvx_set_last_status(status);
  nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get volume bitmap", "nvx_get_free_volume_regions");
}

}  // namespace

nvx_free_region* nvx_get_free_volume_regions(char letter, nvx_free_region_callback callback, void* user_data) {
  auto* buffer = static_cast<unsigned char*>(nvx_malloc(kBufferSize, NVX_ALLOC_RETRY));
  if (!buffer) return nullptr;
  wchar_t path[8];
  std::swprintf(path, 8, L"\\??\\%lc:", static_cast<wint_t>(nvx_toupper_ascii(letter)));
  nvx_file* volume = nvx_fopen(path, "r");
  if (!volume) {
    nvx_free(buffer);
    return nullptr;
  }
  region_reader reader;
  reader.callback = callback;
  reader.user_data = user_data;
  uint64_t next_lcn = 0;
  bool stopped = false;  // by the callback, by a failed request, or for want of memory
  for (;;) {
    std::memset(buffer, 0, kBufferSize);
    uint64_t wanted = next_lcn;
    ULONG_PTR returned = 0;
    NTSTATUS status = nvx_io().fs_control(volume->handle, FSCTL_GET_VOLUME_BITMAP, &wanted, sizeof wanted, buffer,
                                          kBufferSize, &returned);
    if (status != STATUS_SUCCESS && status != STATUS_BUFFER_OVERFLOW) {
      trace_bitmap_failure(status);
      stopped = true;
      break;
    }
    // The answer starts at the byte holding the wanted cluster; bits before it were walked.
    uint64_t first = read_u64(buffer);
    uint64_t bits_left = read_u64(buffer + 8);
    uint64_t bits = returned > kHeaderBytes ? (returned - kHeaderBytes) * 8 : 0;
    if (bits > bits_left) bits = bits_left;
    if (first > wanted || wanted - first >= bits) {
      trace_bitmap_failure(STATUS_UNSUCCESSFUL);
      stopped = true;
      break;
    }
    const unsigned char* bitmap = buffer + kHeaderBytes;
    for (uint64_t i = wanted - first; i < bits && !stopped; i++) {
      bool used = (bitmap[i / 8] >> (i % 8)) & 1;
      uint64_t lcn = first + i;
      if (!used && !reader.open) {
        reader.open = true;
        reader.start = lcn;
      } else if (used && reader.open) {
        stopped = !reader.close_at(lcn, false);
      }
    }
    if (stopped) break;
    next_lcn = first + bits;
    if (status != STATUS_BUFFER_OVERFLOW || bits == bits_left) break;
  }
  if (!stopped && reader.open) reader.close_at(next_lcn, true);
  nvx_fclose(volume);
  nvx_free(buffer);
  return reader.list;
}

nvx_free_region* nvx_add_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length) {
  if (length == 0) return ring;
  nvx_free_region* predecessor = nullptr;
  if (ring) {
    nvx_free_region* region = ring;
    do {
      if (region->lcn > lcn) break;
      predecessor = region;
      region = region->next;
    } while (region != ring);
  }
  // The successor follows the predecessor in the list, without wrapping round to the first.
  nvx_free_region* successor = nullptr;
  if (ring) successor = predecessor ? (predecessor->next != ring ? predecessor->next : nullptr) : ring;
  if (predecessor && predecessor->lcn + predecessor->length == lcn) {
    predecessor->length += length;
    if (successor && predecessor->lcn + predecessor->length == successor->lcn) {
      predecessor->length += successor->length;
      nvx_ring_remove(&ring, successor);
    }
    return ring;
  }
  if (successor && lcn + length == successor->lcn) {
    successor->lcn = lcn;
    successor->length += length;
    return ring;
  }
  nvx_free_region* region = nvx_ring_insert(&ring, predecessor);
  if (region) {
    region->lcn = lcn;
    region->length = length;
  }
  return ring;
}

nvx_free_region* nvx_sub_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length) {
  uint64_t end = lcn + length;
  uint64_t remaining = length;
  size_t count = 0;
  if (ring) {
    nvx_free_region* region = ring;
    do {
      count++;
      region = region->next;
    } while (region != ring);
  }
  nvx_free_region* region = ring;
  for (size_t walked = 0; walked < count && ring && remaining > 0; walked++) {
    nvx_free_region* next = region->next;
    uint64_t region_end = region->lcn + region->length;
    if (region->lcn >= end) break;
    if (region_end <= lcn) {
      // before the range
    } else if (region->lcn >= lcn && region_end <= end) {
      remaining -= region->length < remaining ? region->length : remaining;
      nvx_ring_remove(&ring, region);
    } else if (region->lcn < lcn && region_end <= end) {
      region->length = lcn - region->lcn;
    } else {
      // The region reaches past the range: its tail goes back, and nothing later can overlap.
      if (region->lcn >= lcn)
        nvx_ring_remove(&ring, region);
      else
        region->length = lcn - region->lcn;
      ring = nvx_add_volume_region(ring, end, region_end - end);
      break;
    }
    region = next;
  }
  return ring;
}
