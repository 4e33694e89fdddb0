/*
 * Clears, copies and frees the record of a file being carved, keeping its extent list circular.
 * The list's head lies inside the record and an empty list is a head that points to itself, so the
 * links depend on the record's address.
 */
#include "engine/formats/file_recovery.h"

#include <cstring>

#include "engine/disk/base/engine_alloc.h"

namespace {
void empty_extent_list(file_extent* head) {
  head->next = head;
  head->prev = head;
}
}  // namespace

void free_file_extents(file_recovery* file) {
  file_extent* head = &file->location;
  // A null link means a zeroed record whose list was never set up; there is nothing to walk.
  if (head->next == nullptr) {
    empty_extent_list(head);
    return;
  }
  for (file_extent* e = head->next; e != head;) {
    // Read before the free, since e is gone afterwards.
    file_extent* next = e->next;
    engine_free(e);
    e = next;
  }
  empty_extent_list(head);
}

void reset_file_recovery(file_recovery* file) {
  scan_range* start_range = file->start_range;
  const u32 block_size = file->block_size;
  std::memset(file, 0, sizeof *file);
  empty_extent_list(&file->location);
  file->start_range = start_range;
  file->block_size = block_size;
}

void copy_file_recovery(file_recovery* destination, const file_recovery* source) {
  std::memcpy(destination, source, sizeof *destination);
  // The copied links lead into the source's list, which would then be freed twice.
  empty_extent_list(&destination->location);
}

bool file_format_is(const file_recovery* file, const char* extension) {
  if (file->tally == nullptr || file->tally->descriptor == nullptr) return false;
  const char* own = file->tally->descriptor->extension;
  // Asked once per block while a file is in progress: the first letter settles most questions.
  return own != nullptr && own[0] == extension[0] && std::strcmp(own, extension) == 0;
}
