#pragma once
// Evidence files: "header.log", beside the program (or in the folder its caller names), gets the
// first 128 KiB of partitions whose check failed; "backup.log", in the current folder, whole
// partition lists in a line format that can be read back.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
struct partition_list;

constexpr u32 HEADER_TEXT_SIZE = 512;
constexpr u32 HEADER_DATA_SIZE = 131072;
constexpr std::size_t BACKUP_READ_LIMIT = 5120;

// Where "header.log" goes from now on: the folder given, or the program's folder for null.
void set_header_log_folder(const char* folder);
// Appends a description line and the partition's first 128 KiB; 0, or -1 when the file cannot
// be opened, a write fails or the partition cannot be read.
int save_header(disk_record* disk, const partition_record* partition, int verbose);

struct ring_link {
  ring_link* next;
  ring_link* prev;
};
void ring_insert(ring_link* node, ring_link* prev, ring_link* next);
void ring_add_tail(ring_link* node, ring_link* head);
int ring_is_empty(const ring_link* head);

// One saved list as read back from "backup.log".
struct partition_backup {
  ring_link link;  // first, so a link is its backup
  s64 time;
  char description[128];
  partition_list* list;
};
inline partition_backup* backup_of(ring_link* link) { return reinterpret_cast<partition_backup*>(link); }

// Appends the list; 0, or -1 when the file cannot be opened.
int partition_save(const partition_list* list, disk_record* disk, int verbose);
// The backups saved in "backup.log" (its first 5119 bytes), as a ring behind a head node.
partition_backup* partition_load(const disk_record* disk, int verbose);
// The same reading over a text already in memory; the text is cut at its new-lines.
partition_backup* parse_backup_text(const disk_record* disk, char* text, int verbose);
// Frees the ring, its lists and the head.
void partition_backup_free(partition_backup* head);
