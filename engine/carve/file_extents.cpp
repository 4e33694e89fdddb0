/*
 * Cuts and logs a file's extents, a circular list with inclusive byte ends, whose head only
 * anchors the walk.
 */
#include "engine/carve/file_extents.h"

#include "engine/formats/file_recovery.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

namespace {
// A zeroed record has a null next and a reset one points to itself; both count as empty.
bool empty_list(const file_extent* list) { return list->next == nullptr || list->next == list; }
}  // namespace

void truncate_block_list(file_extent* list, u64 size) {
  if (empty_list(list)) return;
  u64 total = 0;
  for (file_extent* e = list->next; e != list;) {
    file_extent* next = e->next;
    if (total >= size) {
      e->prev->next = e->next;
      e->next->prev = e->prev;
      engine_free(e);
    } else if ((e->flag & EXTENT_DATA) != 0) {
      const u64 length = e->end - e->start + 1;
      // Compares with the bytes still missing, since total + length could overflow; total < size
      // holds here. With 1500 wanted and 1024 counted, an extent at 4096 ends at 4096 + 476 - 1 =
      // 4571.
      if (length >= size - total) {
        e->end = e->start + (size - total) - 1;
        total = size;
      } else {
        total += length;
      }
    }
    e = next;
  }
}

void log_file_extents(const char* name, const file_extent* list, u32 sector_size) {
  engine_log_info("%s\t", name);
  if (!empty_list(list)) {
    for (const file_extent* e = list->next; e != list; e = e->next) {
      const auto first = static_cast<unsigned long>(e->start / sector_size);
      const auto last = static_cast<unsigned long>(e->end / sector_size);
      if ((e->flag & EXTENT_DATA) != 0)
        engine_log_info(" %lu-%lu", first, last);
      else
        engine_log_info(" (%lu-%lu)", first, last);
    }
  }
  engine_log_info("\n");
}
