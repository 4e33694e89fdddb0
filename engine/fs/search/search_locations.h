#pragma once
// The candidate offsets of one partition search besides its hints: a few arithmetic progressions
// (cylinder starts, where backup boot sectors lie, MiB boundaries) built from the disk's geometry.
// The table belongs to one search, so two searches may run at once.
#include "engine/disk/base/engine_types.h"

struct disk_record;

// The offsets position, position + step, position + 2 step, ...
struct search_location_rule {
  u64 position;
  u64 step;
};

constexpr int SEARCH_LOCATION_RULES_MAX = 128;

struct search_location_rules {
  search_location_rule rule[SEARCH_LOCATION_RULES_MAX];
  int count;
};

constexpr u64 SEARCH_NO_LOCATION = ~u64{0};

// Adds a rule unless an equivalent one covers it; a finer rule with the same position or a
// lower position with the same step replaces the listed one. A step of 0 (no geometry) and a
// full table add nothing.
void search_location_add(search_location_rules* rules, u64 position, u64 step);
// Empties the table and fills it for one search of the disk (boundary: the location boundary).
void search_location_init(search_location_rules* rules, const disk_record* disk, u64 boundary, int fast_mode);
// The smallest candidate above offset, or SEARCH_NO_LOCATION when there is none. Rule positions
// move up to their first value above offset, so callers ask with growing offsets.
u64 search_location_next(search_location_rules* rules, u64 offset);
// The backup superblock place of block group 3 for B-byte blocks (8 B blocks per group), from the
// start of the file system: where the walk looks for one more file-system start.
u64 group3_backup_distance(u64 block_size);
