// Full native paths of the entries of an MFT scan, built by climbing the parent links through
// the directory entries of the same list. Paths are built whole, however long: a path cut
// short would name, and open, a different file.
#include <cstring>
#include <cwchar>

#include "defrag/native/mft/mft_scan.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr size_t kMaxNativePathChars = 32767;

struct lookup_item {
  uint64_t mft_id;
  nvx_filelist_entry* entry;
};

// The items are filled in list order, so the binary search needs a list ordered by ascending
// mft_id.
struct directory_lookup {
  lookup_item* items;  // null: walk the list instead
  size_t count;
  size_t entries;      // entries in the list: no acyclic climb is longer
};

// A text built from its end towards its start, as the climb finds the parents.
struct reverse_text {
  wchar_t* buffer;
  size_t capacity;
  size_t start;  // the text is buffer[start, capacity - 1), terminated at capacity - 1

  const wchar_t* text() const { return buffer + start; }
  size_t length() const { return capacity - 1 - start; }

  bool reset(const wchar_t* text) {
    start = capacity - 1;
    buffer[start] = 0;
    return prepend(text, std::wcslen(text));
  }

  bool prepend(const wchar_t* text, size_t chars) {
    if (chars > start) {
      // Asks for twice the room needed, so growing stays rare. Capacity 520, start 200 and 300 new
      // characters give 1640; the 320 used characters move to 1320, and the new text then starts
      // at 1020. On failure the old buffer and text stay as they were.
      size_t grown = (capacity + chars) * 2;
      auto* bigger = static_cast<wchar_t*>(nvx_malloc(grown * sizeof(wchar_t), NVX_ALLOC_RETRY));
      if (!bigger) return false;
      size_t used = capacity - start;  // with the terminator
      std::wmemcpy(bigger + grown - used, buffer + start, used);
      nvx_free(buffer);
      buffer = bigger;
      start = grown - used;
      capacity = grown;
    }
    start -= chars;
    std::wmemcpy(buffer + start, text, chars);
    return true;
  }
};

// Streams of a directory carry its mft_id too; names with :$ in them, such as dir::$BITMAP, are
// passed over when its own entry is sought.
bool names_directory(const nvx_filelist_entry* entry) { return !entry->name || !std::wcsstr(entry->name, L":$"); }

nvx_filelist_entry* find_directory_by_mft_id(uint64_t id, const directory_lookup& lookup, mft_scan_state* sp) {
  if (!lookup.items) {
    nvx_filelist_entry* head = *sp->list;
    if (!head) return nullptr;
    nvx_filelist_entry* entry = head;
    do {
      if (entry->mft_id == id && names_directory(entry)) return entry;
      entry = entry->next;
    } while (entry != head);
    return nullptr;
  }
  // Finds the first item not below id, because several entries may share an id and the directory's
  // own one may be any of them. With ids 5, 30, 30, 41 a search for 30 ends at index 1.
  size_t low = 0, high = lookup.count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (lookup.items[middle].mft_id < id)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == lookup.count || lookup.items[low].mft_id != id) {
    nvx_trace(0, "ERROR: %s: Exit 2", "find_directory_by_mft_id");
    return nullptr;
  }
  for (size_t i = low; i < lookup.count && lookup.items[i].mft_id == id; i++)
    if (names_directory(lookup.items[i].entry)) return lookup.items[i].entry;
  nvx_trace(0, "ERROR: %s: Exit 1", "find_directory_by_mft_id");
  return nullptr;
}

void missing_directory(mft_scan_state* sp, uint64_t id) {
  nvx_trace(0, "ERROR: %s: %llu directory not found", "get_directory_information", static_cast<unsigned long long>(id));
  sp->errors++;
}

// Climbs from the entry to the root, putting a parent's name in front at each step. A parent whose
// path is already built ends the climb, as that path holds everything above it. A missing parent
// is counted as an error, adds an empty name and ends the climb too. On a stop or lack of memory
// the entry's path is left as it was.
void build_file_path(nvx_filelist_entry* entry, const directory_lookup& lookup, mft_scan_state* sp,
                     reverse_text* path) {
  if (!path->reset(entry->name ? entry->name : L"")) return;
  uint64_t parent = entry->parent_id;
  bool complete = false;
  for (size_t steps = 0; parent != kRootDirectoryRecord && !complete; steps++) {
    if (!scan_goes_on(sp)) return;
    const wchar_t* prefix = L"";
    uint64_t next = kRootDirectoryRecord;
    // A climb longer than the list has entries, or beyond the longest native path, goes in a
    // circle of parent links: it ends there as at a missing directory.
    bool circle = steps >= lookup.entries || path->length() > kMaxNativePathChars;
    nvx_filelist_entry* directory = circle ? nullptr : find_directory_by_mft_id(parent, lookup, sp);
    if (directory) {
      next = directory->parent_id;
      if (directory->path && directory->path[0]) {
        prefix = directory->path;
        complete = true;
      } else if (directory->name) {
        prefix = directory->name;
      }
    } else {
      missing_directory(sp, parent);
    }
    // The text grows towards its start, so the backslash goes in before the name that stands left
    // of it.
    if (!path->prepend(L"\\", 1) || !path->prepend(prefix, std::wcslen(prefix))) return;
    parent = next;
  }
  const wchar_t* text = path->text();
  wchar_t* full = (path->length() > 1 && text[1] == L'?')
                      ? nvx_wcsdup(text)
                      : nvx_swprintf(L"\\??\\%lc:\\%ls", static_cast<wint_t>(sp->volume_letter), text);
  if (!full) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "build_file_path",
              static_cast<unsigned>((path->length() + 8) * sizeof(wchar_t)));
    sp->errors++;
    return;
  }
  nvx_free(entry->path);
  entry->path = full;
}

}  // namespace

// Needs final names and parent links in the whole list, so it must follow the analysis of the
// records. It returns 0 even when stopped or out of memory; entries not reached keep their path as
// it was.
int build_full_paths(mft_scan_state* sp) {
  nvx_trace(0, "INFO:  %s: build_full_paths started...", "build_full_paths");
  uint64_t started = nvx_xtime();
  reverse_text path = {};
  path.capacity = 520;
  path.buffer = static_cast<wchar_t*>(nvx_malloc(path.capacity * sizeof(wchar_t), NVX_ALLOC_RETRY));
  directory_lookup lookup = {};
  nvx_filelist_entry* head = *sp->list;
  if (head) {
    nvx_filelist_entry* entry = head;
    do {
      // Counted even if the lookup array cannot be allocated, because build_file_path takes this
      // number as the limit of a climb.
      lookup.entries++;
      entry = entry->next;
    } while (entry != head);
    size_t bytes = lookup.entries * sizeof(lookup_item);
    lookup.items = static_cast<lookup_item*>(nvx_malloc(bytes, 0));
    if (!lookup.items) {
      nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "build_full_paths", static_cast<unsigned>(bytes));
    } else {
      size_t i = 0;
      entry = head;
      do {
        lookup.items[i++] = {entry->mft_id, entry};
        entry = entry->next;
      } while (entry != head);
      lookup.count = i;
    }
  }
  if (lookup.items)
    nvx_trace(0, "INFO:  %s: fast binary search will be used", "build_full_paths");
  else
    nvx_trace(0, "INFO:  %s: slow linear search will be used", "build_full_paths");
  if (head && path.buffer) {
    nvx_filelist_entry* entry = head;
    do {
      if (!scan_goes_on(sp)) break;
      // One buffer serves all entries and keeps its grown size. It is passed by address because
      // growing replaces it, and the final free must see the last one.
      build_file_path(entry, lookup, sp, &path);
      entry = entry->next;
    } while (entry != head);
  }
  nvx_free(lookup.items);
  nvx_free(path.buffer);
  nvx_trace(0, "INFO:  %s: build_full_paths completed in %llu ms", "build_full_paths",
            static_cast<unsigned long long>(nvx_xtime() - started));
  return 0;
}
