#include "engine/fs/search/search_locations.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/recogniser_util.h"

u64 group3_backup_distance(u64 block_size) { return 24 * block_size * block_size + (block_size == 1024 ? 1024 : 0); }

void search_location_add(search_location_rules* rules, u64 position, u64 step) {
  if (step == 0) return;
  for (int i = 0; i < rules->count; ++i) {
    search_location_rule& r = rules->rule[i];
    if (r.position == position && r.step >= step && r.step % step == 0) {
      r.step = step;
      return;
    }
    if (r.position == position && step >= r.step && step % r.step == 0) return;
    if (r.step == step && r.position >= position && (r.position - position) % step == 0) {
      r.position = position;
      return;
    }
    if (r.step == step && position >= r.position && (position - r.position) % step == 0) return;
  }
  if (rules->count < SEARCH_LOCATION_RULES_MAX) rules->rule[rules->count++] = {position, step};
}

void search_location_init(search_location_rules* rules, const disk_record* disk, u64 boundary, int fast_mode) {
  rules->count = 0;
  const bool pc = disk->scheme == &scheme_i386;
  const u64 s = disk->sector_size;
  const u64 t = u64{disk->geometry.sectors_per_track} * s;
  const u64 c = u64{disk->geometry.heads} * t;
  constexpr u64 mib = 1048576;
  if (pc) {
    if (fast_mode > 1) {
      search_location_add(rules, 0, t);
    } else {
      for (u64 head = 0; head < 3; ++head) search_location_add(rules, head * t, c);
    }
    search_location_add(rules, 0, mib);
  } else {
    search_location_add(rules, 0, boundary);
  }
  // Where the backup boot sectors of partitions on those boundaries lie: a FAT32 copy six sectors
  // in, an NTFS copy in the last sector. A PC disk's walk visits them even at fast_mode 0, so a
  // volume whose first sector is lost comes back from its copy; other schemes visit every sector.
  if (!pc && fast_mode <= 0) return;
  for (u64 head = 0; head < 3; ++head) search_location_add(rules, head * t + 6 * s, c);
  search_location_add(rules, 6 * s, mib);
  if (pc)
    search_location_add(rules, c - s, c);
  else if (boundary >= 512)
    search_location_add(rules, boundary - 512, boundary);
  search_location_add(rules, mib - 512, mib);
  if (fast_mode <= 0) return;
  for (u64 block = 1024; block <= 4096; block *= 2) {
    const u64 g = group3_backup_distance(block);
    if (pc) {
      for (u64 head = 0; head < 3; ++head) search_location_add(rules, g + head * t, c);
    } else {
      search_location_add(rules, g, boundary);
    }
  }
}

u64 search_location_next(search_location_rules* rules, u64 offset) {
  u64 next = SEARCH_NO_LOCATION;
  for (int i = 0; i < rules->count; ++i) {
    search_location_rule& r = rules->rule[i];
    if (r.position <= offset) {
      // Asked with the offset it gave last, a rule moves one step: no division.
      const u64 k = offset - r.position < r.step ? 1 : (offset - r.position) / r.step + 1;
      // A rule that would pass the end of the offsets has nothing left to give.
      u64 moved = 0;
      if (!multiply_u64(k, r.step, &moved) || !add_u64(r.position, moved, &r.position))
        r.position = SEARCH_NO_LOCATION;
    }
    if (r.position < next) next = r.position;
  }
  return next;
}
