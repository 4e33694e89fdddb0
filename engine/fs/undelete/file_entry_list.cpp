/*
 * Keeps file entries in a ring of doubly linked nodes closed by a head that holds no entry itself.
 * An empty list is a head pointing at itself in both directions, so a head must be initialised
 * before anything else is done with it, and every walk ends on reaching the head again. Sorting
 * opens the ring into a null-terminated chain, merges runs through the next links alone, then
 * rebuilds the previous links and closes the ring.
 */
#include "engine/fs/undelete/file_entry_list.h"

#include <cstring>

#include "engine/disk/base/engine_alloc.h"

namespace {

// Slot k holds a sorted run of 2^k entries, except the last, which takes in everything that
// overflows the others.
constexpr unsigned PARTIAL_LISTS = 21;
constexpr u32 POSIX_DIRECTORY = 0x4000;

bool is_posix_directory(const file_entry* e) { return (e->mode & POSIX_DIRECTORY) != 0; }

int dot_rank(const char* name) {
  if (std::strcmp(name, ".") == 0) return 0;
  if (std::strcmp(name, "..") == 0) return 1;
  return 2;
}

// Merges two null-terminated singly linked runs (through next); a's entries win ties.
file_entry* merge(file_entry* a, file_entry* b) {
  file_entry head{};
  file_entry* tail = &head;
  while (a != nullptr && b != nullptr) {
    if (compare_file_entries(b, a) < 0) {
      tail->next = b;
      b = b->next;
    } else {
      tail->next = a;
      a = a->next;
    }
    tail = tail->next;
  }
  // The remaining run is already sorted and null-terminated, so it is attached whole.
  tail->next = a != nullptr ? a : b;
  return head.next;
}

}  // namespace

void init_file_entry_list(file_entry_list* head) {
  std::memset(head, 0, sizeof *head);
  head->next = head;
  head->previous = head;
}

file_entry_list* new_file_entry_list() {
  file_entry_list* head = engine_new<file_entry_list>();
  init_file_entry_list(head);
  return head;
}

file_entry* add_file_entry(file_entry_list* list, const char* name) {
  file_entry* entry = engine_new<file_entry>();
  // A null name becomes an owned empty string, so freeing treats all entries alike.
  entry->name = engine_strdup(name != nullptr ? name : "");
  entry->next = list;
  entry->previous = list->previous;
  // The old last node must be linked before list->previous moves on. In an empty list that node is
  // the head, which sets the first link too.
  list->previous->next = entry;
  list->previous = entry;
  return entry;
}

unsigned free_file_entry_list(file_entry_list* list) {
  unsigned count = 0;
  for (file_entry* e = list->next; e != list;) {
    file_entry* next = e->next;
    engine_free(e->name);
    engine_free(e);
    e = next;
    ++count;
  }
  list->next = list;
  list->previous = list;
  return count;
}

unsigned file_entry_count(const file_entry_list* list) {
  unsigned count = 0;
  for (const file_entry* e = list->next; e != list; e = e->next) ++count;
  return count;
}

int compare_file_entries(const file_entry* a, const file_entry* b) {
  const bool a_dir = is_posix_directory(a);
  const bool b_dir = is_posix_directory(b);
  if (a_dir != b_dir) return a_dir ? -1 : 1;
  const char* an = a->name != nullptr ? a->name : "";
  const char* bn = b->name != nullptr ? b->name : "";
  // Only folders get the dot ranking; a file called "." is ordered by its bytes.
  if (a_dir) {
    const int ranks = dot_rank(an) - dot_rank(bn);
    if (ranks != 0 && (dot_rank(an) < 2 || dot_rank(bn) < 2)) return ranks;
  }
  return std::strcmp(an, bn);
}

void file_entry_list_sort(file_entry_list* list) {
  if (list->next == list) return;
  file_entry* partial[PARTIAL_LISTS] = {};
  // Opens the ring so the loops below can end on null.
  list->previous->next = nullptr;
  for (file_entry* e = list->next; e != nullptr;) {
    file_entry* run = e;
    e = e->next;
    run->next = nullptr;
    unsigned level = 0;
    // Earlier runs sit in higher slots of the array's history: merge them first so ties keep order.
    for (; level < PARTIAL_LISTS - 1 && partial[level] != nullptr; ++level) {
      run = merge(partial[level], run);
      partial[level] = nullptr;
    }
    // Works like a binary counter: after five entries, slot 2 holds the first four and slot 0 the
    // fifth. The stored run is older, so it goes first in the merge.
    partial[level] = level == PARTIAL_LISTS - 1 && partial[level] != nullptr ? merge(partial[level], run) : run;
  }
  file_entry* sorted = nullptr;
  // Higher slots hold earlier entries and so are passed first, which keeps ties in order.
  for (unsigned level = 0; level < PARTIAL_LISTS; ++level)
    if (partial[level] != nullptr) sorted = sorted == nullptr ? partial[level] : merge(partial[level], sorted);
  file_entry* previous = list;
  for (file_entry* e = sorted; e != nullptr; e = e->next) {
    e->previous = previous;
    previous->next = e;
    previous = e;
  }
  previous->next = list;
  list->previous = previous;
}
