/*
 * Keeps the file list and its cluster maps, both circular rings whose head pointer is null when
 * empty. Extents are appended with running cluster and fragment counts, and entries are removed
 * together with the strings and map they own. The drop functions share one loop that takes a test
 * for what has to go.
 */
#include "defrag/native/filelist/nvx_filelist.h"

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_trace.h"

namespace {

template <class Drop>
void drop_entries(nvx_filelist_entry** list, Drop drop) {
  // The entries are counted first because removal can change or empty the list head, so reaching
  // the head again cannot end the second loop.
  size_t count = 0;
  if (nvx_filelist_entry* head = *list) {
    nvx_filelist_entry* entry = head;
    do {
      count++;
      entry = entry->next;
    } while (entry != head);
  }
  nvx_filelist_entry* entry = *list;
  for (size_t i = 0; i < count; i++) {
    // Read before the drop, since the entry may be gone afterwards.
    nvx_filelist_entry* next = entry->next;
    if (drop(entry)) free_entry(list, entry);
    entry = next;
  }
}

}  // namespace

void clear_disposition(nvx_disposition* disposition) {
  nvx_ring_destroy(&disposition->blockmap);
  disposition->clusters = 0;
  disposition->fragments = 0;
}

bool append_extent(nvx_disposition* disposition, uint64_t vcn, uint64_t lcn, uint64_t length) {
  // The old tail has to be taken before the append puts the new extent there.
  nvx_extent* last = disposition->blockmap ? disposition->blockmap->prev : nullptr;
  nvx_extent* extent = nvx_ring_append(&disposition->blockmap);
  if (!extent) return false;
  extent->vcn = vcn;
  extent->lcn = lcn;
  extent->length = length;
  disposition->clusters += length;
  // An extent at LCN 100 of length 8 followed by one at LCN 108 stays one fragment; LCN 120 would
  // start a second.
  if (!last || last->lcn + last->length != lcn) disposition->fragments++;
  return true;
}

void free_entry(nvx_filelist_entry** list, nvx_filelist_entry* entry) {
  nvx_free(entry->name);
  nvx_free(entry->path);
  nvx_ring_destroy(&entry->disposition.blockmap);
  nvx_ring_remove(list, entry);
}

void validate_blockmap(nvx_filelist_entry* entry) {
  nvx_extent* first = entry->disposition.blockmap;
  // Only the first two extents are compared: the same VCN twice marks the map as wrong. An empty
  // map or a single extent passes.
  if (!first || first->next == first || first->next->vcn != first->vcn) return;
  nvx_trace(0, "ERROR: %s: %ls: wrong map detected:", "validate_blockmap", entry->path ? entry->path : L"");
  nvx_extent* extent = first;
  do {
    nvx_trace(0, "ERROR: %s: VCN = %llu, LCN = %llu, LEN = %llu", "validate_blockmap",
              static_cast<unsigned long long>(extent->vcn), static_cast<unsigned long long>(extent->lcn),
              static_cast<unsigned long long>(extent->length));
    extent = extent->next;
  } while (extent != first);
  // The counts keep their values: only the map itself is untrustworthy.
  nvx_ring_destroy(&entry->disposition.blockmap);
}

void drop_resident_streams(nvx_filelist_entry** list) {
  // Zero fragments also covers a file that could not be opened for its dump, as its map stays
  // empty.
  drop_entries(list, [](const nvx_filelist_entry* entry) { return entry->disposition.fragments == 0; });
}

void drop_entries_without_path(nvx_filelist_entry** list) {
  drop_entries(list, [](const nvx_filelist_entry* entry) { return !entry->path || !entry->path[0]; });
}

void nvx_free_filelist(nvx_filelist_entry* list) {
  if (!list) return;
  nvx_filelist_entry* entry = list;
  do {
    nvx_free(entry->name);
    nvx_free(entry->path);
    nvx_ring_destroy(&entry->disposition.blockmap);
    entry = entry->next;
  } while (entry != list);
  nvx_ring_destroy(&list);
}
