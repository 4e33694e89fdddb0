// Command texts for the manual partition entry of every scheme, on disks of fuzzed geometry.
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/manual_partition.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/memory_disk.h"

// The first four bytes choose scheme, sector size, disk size and geometry; the rest is the command
// text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const partition_scheme* schemes[] = {&scheme_i386, &scheme_gpt, &scheme_humax, &scheme_xbox};
  const partition_scheme* scheme = schemes[data[0] & 3];
  // The u64 casts keep the shift by 24 from overflowing int, and the added 512 keeps the size
  // above zero. Bytes 1 and 0 give 16 MiB + 512.
  const u64 disk_size = (u64{data[1]} << 24 | u64{data[2]} << 12) + 512;
  disk_record* disk = kvtest::make_memory_disk({}, (data[0] & 4) ? 4096 : 512, disk_size, "fuzz");
  disk->scheme = scheme;
  // An open disk's geometry is never 0 (the device layer sees to that).
  disk->geometry.heads = 1 + data[3] % 255;
  // Bits 3-7 of byte 0 give 0 to 31, so this yields 1 to 32 sectors per track.
  disk->geometry.sectors_per_track = 1 + (data[0] >> 3) % 63;
  disk->geometry.cylinders = static_cast<u32>(disk_size / 512 / disk->geometry.heads / disk->geometry.sectors_per_track);
  // The copy adds the NUL that the parsers' cursor stops at, which raw fuzzer input lacks.
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  const char* cursor = text.c_str();
  partition_list* list = nullptr;
  for (int i = 0; i < 3 && *cursor != '\0'; ++i) {
    const char* before = cursor;
    if (scheme == &scheme_i386) list = add_partition_i386(disk, list, &cursor);
    if (scheme == &scheme_gpt) list = add_partition_gpt(disk, list, &cursor);
    if (scheme == &scheme_humax) list = add_partition_humax(disk, list, &cursor);
    if (scheme == &scheme_xbox) list = add_partition_xbox(disk, list, &cursor);
    // A parser that consumed nothing would see the same text again, so one character is skipped.
    if (cursor == before && *cursor != '\0') ++cursor;
  }
  // Traps when a partition's end wraps around 64 bits.
  for (const partition_list* n = list; n != nullptr; n = n->next)
    if (n->part->part_offset + n->part->part_size < n->part->part_offset) __builtin_trap();
  partition_list_free(list);
  disk->release(disk);
  return 0;
}
