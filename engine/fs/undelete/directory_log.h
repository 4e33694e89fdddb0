#pragma once
// Listings written to the engine log: one folder and a whole tree.
#include "engine/disk/base/dir_session.h"

// Ten characters and a NUL: the type letter and rwx for owner, group and others.
void format_mode_string(u32 mode, char* out);
// What a listing line shows of an entry: its modification date "dd-mm-yyyy hh:mm" in local
// time (17 blanks when the time is 0 or cannot be converted), that year (0 then) and the mode.
struct listing_texts {
  char date[64];
  char mode[11];
  int year;
};
listing_texts listing_texts_of(const file_entry* entry);
// The text-buffer report of a failed session open (-2 no reader, -1 damaged), as the listings
// write it; other results write nothing.
void log_session_open_failure(disk_record* disk, const partition_record* partition, int opened);
// Logs the entries; 1 when some modification year lies in 2000 to 2014 (a plausible listing).
int engine_log_directory(const file_entry_list* list, const dir_session* session);
// Logs the tree below directory; 0, or 1 when the depth limit of 256 folders was reached.
int dir_partition(disk_record* disk, const partition_record* partition, dir_session* session, u32 directory);
