#include "defrag/native/nvx_free_regions.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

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

namespace {

// Beside every ring that add and sub have changed: its regions by first LCN, so that they find
// their place without walking the ring from its first region (a ring of tens of thousands of
// regions made every move of a fragmented file cost millions of steps). The index is made at
// the ring's first change and dropped when the ring is destroyed or becomes empty. A ring out
// of order, or no memory for the index, leaves the ring without one: it is walked instead.
using region_index = std::map<uint64_t, nvx_free_region*>;

std::mutex indexes_lock;  // rings of several jobs may change at once

std::map<const nvx_free_region*, region_index>& indexes() {
  static std::map<const nvx_free_region*, region_index> by_first_region;
  return by_first_region;
}

// One add or sub on a ring, with the ring's index when it has one.
struct ring_edit {
  nvx_free_region* first;
  region_index* index;
  const nvx_free_region* indexed_as;  // the first region when the edit began

  void drop_index() {
    indexes().erase(indexed_as);
    index = nullptr;
  }

  // The last region starting at or before lcn, or null when none does.
  nvx_free_region* last_at_or_before(uint64_t lcn) const {
    if (index) {
      auto after = index->upper_bound(lcn);
      return after == index->begin() ? nullptr : std::prev(after)->second;
    }
    nvx_free_region* found = nullptr;
    if (nvx_free_region* region = first) {
      do {
        if (region->lcn > lcn) break;
        found = region;
        region = region->next;
      } while (region != first);
    }
    return found;
  }

  void insert_after(nvx_free_region* predecessor, uint64_t lcn, uint64_t length) {
    nvx_free_region* region = nvx_ring_insert(&first, predecessor);
    if (!region) return;
    region->lcn = lcn;
    region->length = length;
    if (!index) return;
    try {
      index->emplace(lcn, region);
    } catch (const std::bad_alloc&) {
      drop_index();
    }
  }

  void remove(nvx_free_region* region) {
    if (index) index->erase(region->lcn);
    nvx_ring_remove(&first, region);
  }

  void move_start(nvx_free_region* region, uint64_t lcn) {
    if (index) {
      auto node = index->extract(region->lcn);
      node.key() = lcn;
      index->insert(std::move(node));
    }
    region->lcn = lcn;
  }
};

// The index of a ring in ascending order, or null (the caller holds indexes_lock).
region_index* index_of(nvx_free_region* first) {
  if (!first) return nullptr;
  auto& all = indexes();
  auto found = all.find(first);
  if (found != all.end()) return &found->second;
  try {
    region_index& index = all[first];
    nvx_free_region* region = first;
    uint64_t previous_end = 0;
    do {
      if (region->lcn < previous_end || index.count(region->lcn)) {
        all.erase(first);
        return nullptr;
      }
      index.emplace_hint(index.end(), region->lcn, region);
      previous_end = region->lcn + region->length;
      region = region->next;
    } while (region != first);
    return &index;
  } catch (const std::bad_alloc&) {
    all.erase(first);
    return nullptr;
  }
}

// The index follows the ring's first region (the caller holds indexes_lock).
nvx_free_region* finish_edit(const ring_edit& edit, nvx_free_region* old_first) {
  if (edit.first != old_first && old_first) {
    auto node = indexes().extract(old_first);
    if (!node.empty() && edit.first) {
      node.key() = edit.first;
      indexes().insert(std::move(node));
    }
  }
  return edit.first;
}

void add_region(ring_edit& ring, uint64_t lcn, uint64_t length) {
  nvx_free_region* predecessor = ring.last_at_or_before(lcn);
  // The successor follows the predecessor in the list, without wrapping round to the first.
  nvx_free_region* successor = nullptr;
  if (ring.first)
    successor = predecessor ? (predecessor->next != ring.first ? predecessor->next : nullptr) : ring.first;
  if (predecessor && predecessor->lcn + predecessor->length == lcn) {
    predecessor->length += length;
    if (successor && predecessor->lcn + predecessor->length == successor->lcn) {
      predecessor->length += successor->length;
      ring.remove(successor);
    }
    return;
  }
  if (successor && lcn + length == successor->lcn) {
    ring.move_start(successor, lcn);
    successor->length += length;
    return;
  }
  ring.insert_after(predecessor, lcn, length);
}

void sub_region(ring_edit& ring, uint64_t lcn, uint64_t length) {
  if (!ring.first) return;
  uint64_t end = lcn + length;
  uint64_t remaining = length;
  // Regions before the last one starting at or before lcn end before lcn: the walk may start
  // there, when the index vouches for the order.
  nvx_free_region* region = ring.index ? ring.last_at_or_before(lcn) : nullptr;
  if (!region) region = ring.first;
  nvx_free_region* last = ring.first->prev;
  while (ring.first && remaining > 0) {
    nvx_free_region* next = region->next;
    bool was_last = region == last;
    uint64_t region_end = region->lcn + region->length;
    if (region->lcn >= end) break;
    if (region_end <= lcn) {
      // before the range
    } else if (region->lcn >= lcn && region_end <= end) {
      remaining -= region->length < remaining ? region->length : remaining;
      ring.remove(region);
    } else if (region->lcn < lcn && region_end <= end) {
      region->length = lcn - region->lcn;
    } else {
      // The region reaches past the range: its tail goes back, and nothing later can overlap.
      if (region->lcn >= lcn)
        ring.remove(region);
      else
        region->length = lcn - region->lcn;
      add_region(ring, end, region_end - end);
      break;
    }
    if (was_last) break;
    region = next;
  }
}

}  // namespace

nvx_free_region* nvx_add_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length) {
  if (length == 0) return ring;
  std::lock_guard<std::mutex> hold(indexes_lock);
  ring_edit edit{ring, index_of(ring), ring};
  add_region(edit, lcn, length);
  return finish_edit(edit, ring);
}

nvx_free_region* nvx_sub_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length) {
  std::lock_guard<std::mutex> hold(indexes_lock);
  ring_edit edit{ring, index_of(ring), ring};
  sub_region(edit, lcn, length);
  return finish_edit(edit, ring);
}

template <>
void nvx_ring_destroy<nvx_free_region>(nvx_free_region** ring) {
  {
    std::lock_guard<std::mutex> hold(indexes_lock);
    indexes().erase(*ring);
  }
  nvx_ring_free_items(ring);
}
