#include "engine/carve/scan_read.h"

#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"

u32 read_scan_area(disk_record* disk, u8* buffer, u32 count, u64 offset) {
  const int result = disk->read_at(disk, buffer, count, offset);
  const u32 delivered = result <= 0 ? 0 : (static_cast<u32>(result) < count ? static_cast<u32>(result) : count);
  if (delivered == count) return delivered;
  std::memset(buffer + delivered, 0, count - delivered);
  // A short read past the disk's end is expected at the last piece; only bytes the disk holds count as bad.
  const u64 first_missing = offset + delivered;
  u64 last_missing = offset + count - 1;
  if (disk->disk_size != 0 && last_missing > disk->disk_size - 1) last_missing = disk->disk_size - 1;
  if (first_missing <= last_missing)
    engine_log_error("read_scan_area: cannot read bytes %llu-%llu, carving them as zeros\n",
                     static_cast<unsigned long long>(first_missing), static_cast<unsigned long long>(last_missing));
  return delivered;
}
