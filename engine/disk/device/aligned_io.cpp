/*
 * Serves reads and writes of arbitrary byte ranges through raw functions that are given whole
 * sectors, and works out a disk's size and hidden areas. A request that already spans whole
 * sectors goes straight through when its buffer suits; otherwise it passes through a bounce buffer
 * kept in the disk record, one for each direction. An uneven write first reads the sectors around
 * it so that their other bytes survive. Because the record holds the buffers, two bounced
 * transfers in one direction must not run on it at once.
 */
#include "engine/disk/device/aligned_io.h"

#include <cstdint>
#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

namespace {

u32 covering_size(const disk_record* disk, u32 count, u64 offset) {
  const u64 s = disk->sector_size;
  // Rounds out to whole sectors: with 512-byte sectors, 100 bytes at offset 500 give (500 + 100 +
  // 511) / 512 * 512 = 1024.
  const u64 span = (offset % s + count + s - 1) / s * s;
  return static_cast<u32>(span);
}

bool buffer_aligned(const disk_record* disk, const void* buffer) {
  return reinterpret_cast<std::uintptr_t>(buffer) % disk->sector_size == 0;
}

// Grows a bounce buffer to at least `needed` bytes: from 64 KiB, doubling, kept until release.
void ensure_bounce(u8*& buffer, u32& size, u32 needed) {
  if (buffer != nullptr && size >= needed) return;
  u32 grown = buffer == nullptr ? 65536 : size;
  while (grown < needed) grown *= 2;
  // The old content is dropped, not copied, and pointers into the old block become invalid.
  engine_free(buffer);
  buffer = static_cast<u8*>(engine_alloc(grown));
  size = grown;
}

// Bytes of the request covered by a transfer of `done` bytes from the rounded-down position.
int request_part(int done, u32 lead, u32 count) {
  // Errors pass through unchanged. With a lead of 500 and 100 bytes wanted, a transfer of 512
  // bytes covers 12 of them.
  if (done < 0) return done;
  if (static_cast<u32>(done) <= lead) return 0;
  const u32 part = static_cast<u32>(done) - lead;
  return static_cast<int>(part < count ? part : count);
}

}  // namespace

int aligned_read_with(disk_record* disk, void* buffer, u32 count, u64 offset, raw_read_fn raw_read) {
  const u32 s = disk->sector_size;
  const u32 span = covering_size(disk, count, offset);
  // The record's own bounce buffer, when large enough, is read into directly without the address
  // test.
  const bool own_buffer = buffer == disk->read_buffer && disk->read_buffer_size >= span;
  if (count == span && ((disk->access_flags & DISK_ACCESS_ALIGNED_BUFFERS) == 0 || buffer_aligned(disk, buffer) ||
                        own_buffer))
    return raw_read(disk, buffer, count, offset);
  ensure_bounce(disk->read_buffer, disk->read_buffer_size, span);
  const u32 lead = static_cast<u32>(offset % s);
  const int done = raw_read(disk, disk->read_buffer, span, offset - lead);
  const int part = request_part(done, lead, count);
  if (part < 0) return part;
  std::memcpy(buffer, disk->read_buffer + lead, static_cast<std::size_t>(part));
  // After a short read the rest of the request is zeroed, so the caller sees no stale bytes; the
  // result still counts only what was read.
  std::memset(static_cast<u8*>(buffer) + part, 0, count - static_cast<u32>(part));
  return part;
}

int aligned_write_with(disk_record* disk, const void* buffer, u32 count, u64 offset, raw_read_fn raw_read,
                       raw_write_fn raw_write) {
  const u32 s = disk->sector_size;
  const u32 span = covering_size(disk, count, offset);
  if (count == span &&
      ((disk->access_flags & DISK_ACCESS_ALIGNED_BUFFERS) == 0 || buffer_aligned(disk, buffer)))
    return raw_write(disk, buffer, count, offset);
  ensure_bounce(disk->write_buffer, disk->write_buffer_size, span);
  const u32 lead = static_cast<u32>(offset % s);
  const u64 start = offset - lead;
  const int read = raw_read(disk, disk->write_buffer, span, start);
  // Without the neighbouring bytes a write of whole sectors would overwrite them with whatever the
  // buffer held before.
  if (read < 0) {
    engine_log_error("aligned_write: read failed, nothing written\n");
    return -1;
  }
  // Near the end of the device only the sectors that exist are written back.
  const u32 existing = static_cast<u32>(read);
  const u32 end = lead + count;
  const u32 back = existing >= end ? span : existing;
  // The device ends before the first requested byte, so there is nothing to write.
  if (back <= lead) return 0;
  std::memcpy(disk->write_buffer + lead, buffer, (end < back ? end : back) - lead);
  const int written = raw_write(disk, disk->write_buffer, back, start);
  // The lead bytes were written back too, but only the caller's own bytes are counted.
  return request_part(written, lead, count);
}

// Value 1 stands for the HPA and 2 for the DCO. With user_max 900, native_max 1000 and dco 1200
// the result is 3; with native_max 0 instead, the second test gives 2.
int hpa_dco_flags(const disk_record* disk) {
  int flags = 0;
  if (disk->native_max != 0 && disk->user_max <= disk->native_max) {
    flags = disk->native_max < disk->dco ? 3 : 1;
  } else if (disk->dco != 0 && disk->user_max <= disk->dco) {
    engine_log_info("user_max=%llu dco=%llu\n", static_cast<unsigned long long>(disk->user_max),
                    static_cast<unsigned long long>(disk->dco));
    flags = 2;
  }
  if (flags & 1) engine_log_warning("%s: Host Protected Area (HPA) present.\n", disk->device_name);
  if (flags & 2) engine_log_warning("%s: Device Configuration Overlay (DCO) present.\n", disk->device_name);
  if (flags) engine_log_flush();
  return flags;
}

// A known size decides the cylinder count, and the geometry supplies the size only when that is 0.
// Heads, sectors per track and sector size are divisors, so they must not be 0 once the size is
// known.
void fix_disk_geometry_and_size(disk_record* disk) {
  disk_geometry& g = disk->geometry;
  if (disk->real_size == 0 && g.cylinders > 0) {
    engine_log_warning("Fix disk size using CHS\n");
    // The product starts as a u64 because it soon passes 32 bits: 1024 cylinders, 255 heads and 63
    // sectors of 512 bytes give 8422686720.
    disk->real_size = static_cast<u64>(disk->sector_size) * g.sectors_per_track * g.heads * g.cylinders;
  }
  if (disk->real_size != 0) {
    // The divisions round down, so an incomplete last cylinder is not counted.
    const u32 cylinders = static_cast<u32>(disk->real_size / g.heads / g.sectors_per_track / disk->sector_size);
    if (cylinders != 0 && cylinders != g.cylinders) {
      engine_log_debug("Fix cylinder count for %s: number of cylinders %lu !=  %lu (calculated)\n", disk->device_name,
                       static_cast<unsigned long>(g.cylinders), static_cast<unsigned long>(cylinders));
      g.cylinders = cylinders;
    }
  }
  // Covers a disk of unknown size and one smaller than a single cylinder.
  if (g.cylinders == 0) g.cylinders = 1;
  disk->disk_size = disk->real_size;
}
