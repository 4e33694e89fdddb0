/*
 * Keeps the byte offsets a search should look at, in ascending order and without duplicates.
 * search_hint_insert upholds that order, and the other functions rely on it: search_hints_reach
 * drops the passed offsets from the front, and search_hint_after finds the next one.
 * search_add_default_hints fills in usual places for the i386 scheme, worked out from the disk's
 * geometry and size.
 */
#include "engine/fs/search/search_hints.h"

#include <algorithm>
#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_schemes.h"

// A full list silently ignores a new offset. Otherwise there is room to shift the tail up by one:
// inserting 20 into 10, 30 moves 30 to the third place and puts 20 in the second.
void search_hint_insert(search_hint_list* hints, u64 offset) {
  if (hints->count >= SEARCH_HINTS_MAX) return;
  u64* end = hints->offset + hints->count;
  u64* at = std::lower_bound(hints->offset, end, offset);
  if (at != end && *at == offset) return;
  std::memmove(at + 1, at, static_cast<std::size_t>(end - at) * sizeof *at);
  *at = offset;
  ++hints->count;
}

// Drops every hint up to and including location, but answers true only if one equals it. With 512,
// 1024, 4096 and location 1024, two are dropped, 4096 stays and the answer is true.
bool search_hints_reach(search_hint_list* hints, u64 location) {
  int passed = 0;
  bool equal = false;
  while (passed < hints->count && hints->offset[passed] <= location) {
    if (hints->offset[passed] == location) equal = true;
    ++passed;
  }
  if (passed > 0) {
    std::memmove(hints->offset, hints->offset + passed, static_cast<std::size_t>(hints->count - passed) * sizeof(u64));
    hints->count -= passed;
  }
  return equal;
}

// The answer lies strictly after location; all bits set means there is no further hint.
u64 search_hint_after(const search_hint_list* hints, u64 location) {
  // The walk drops the hints it passed: the first one is usually the answer.
  if (hints->count == 0) return ~u64{0};
  if (hints->offset[0] > location) return hints->offset[0];
  const u64* end = hints->offset + hints->count;
  const u64* at = std::upper_bound(hints->offset, end, location);
  return at != end ? *at : ~u64{0};
}

void search_add_default_hints(const disk_record* disk, search_hint_list* hints) {
  if (disk->scheme != &scheme_i386) return;
  const u64 s = disk->sector_size;
  const u64 spt = disk->geometry.sectors_per_track;
  const u64 heads = disk->geometry.heads;
  const u64 t = spt * s;
  // The offsets in t follow the disk's own track length. With 63 sectors per track they repeat
  // fixed ones, as 16 * t is 1008 * s, and the insert drops the repeats.
  for (u64 offset : {2 * s + 16384, u64{1048576}, 32 * s, 63 * s, 1008 * s, 1071 * s, 16 * t, 17 * t, 15120 * s,
                     15183 * s, 240 * t, 241 * t, 16065 * s, 16128 * s, 255 * t, 256 * t})
    search_hint_insert(hints, offset);
  // The last sector of the last two cylinders, where an NTFS volume keeps its backup boot sector.
  const u64 cylinders = disk->geometry.cylinders;
  for (u64 back = 1; back <= 2; ++back) {
    // Stops before cylinder 0 and before the unsigned subtraction could wrap.
    if (cylinders <= back) break;
    const u64 c = cylinders - back;
    // For c = 1 with 255 heads and 63 sectors per track this is sector 32129, the last of the
    // second cylinder.
    search_hint_insert(hints, ((c * heads + heads - 1) * spt + spt - 1) * s);
  }
  // The last 512 bytes of the 1 MiB block that holds the disk's final 512 bytes. A disk of exactly
  // 10 MiB gives 10485248. The size test keeps the subtraction from wrapping.
  if (disk->disk_size >= 512) search_hint_insert(hints, (disk->disk_size - 512) / 1048576 * 1048576 + 1048576 - 512);
}
