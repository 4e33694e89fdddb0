#pragma once
// The lists of file_entry records that directory readers produce: building, freeing, ordering.
#include "engine/disk/base/dir_session.h"

// Makes head an empty list.
void init_file_entry_list(file_entry_list* head);
// An empty list whose head is allocated too (for lists that outlive their maker).
file_entry_list* new_file_entry_list();
// A zeroed entry owning a copy of name, appended at the list's end.
file_entry* add_file_entry(file_entry_list* list, const char* name);
// Frees every entry and its name, leaving the head; returns how many there were.
unsigned free_file_entry_list(file_entry_list* list);
unsigned file_entry_count(const file_entry_list* list);

// Folders first; among folders "." then ".."; then names byte by byte.
int compare_file_entries(const file_entry* a, const file_entry* b);
// Stable merge sort in place, without allocating.
void file_entry_list_sort(file_entry_list* list);
