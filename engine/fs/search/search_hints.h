#pragma once
// The offsets a partition search must visit (and, apart, those where a RAID member superblock
// may lie): sorted, without duplicates, at most 1023.
#include "engine/disk/base/engine_types.h"

struct disk_record;

constexpr int SEARCH_HINTS_MAX = 1023;

struct search_hint_list {
  u64 offset[SEARCH_HINTS_MAX + 1];
  int count;
};

// Adds the offset in order; nothing when it is listed or the list is full.
void search_hint_insert(search_hint_list* hints, u64 offset);
// Removes every offset not above location; true when one of them was the location itself.
bool search_hints_reach(search_hint_list* hints, u64 location);
// The first offset above location, or ~0 when there is none.
u64 search_hint_after(const search_hint_list* hints, u64 location);
// The PC scheme's fixed hints: the starts and ends of partitions that the usual partitioning
// tools make (cylinder, 1 MiB and the last cylinders of the disk). Nothing for other schemes.
void search_add_default_hints(const disk_record* disk, search_hint_list* hints);
