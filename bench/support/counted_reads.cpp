/*
 * Puts a forwarding wrapper in place of a disk's read_at and totals the bytes that successful
 * reads return.
 */
#include "bench/support/counted_reads.h"

namespace {

int (*device_read)(disk_record*, void*, u32, u64) = nullptr;
u64 bytes_read = 0;

int counted_read(disk_record* disk, void* buffer, u32 count, u64 offset) {
  const int got = device_read(disk, buffer, count, offset);
  if (got > 0) bytes_read += static_cast<u64>(got);
  return got;
}

}  // namespace

void count_reads(disk_record* disk) {
  // Wrapping one disk twice would save counted_read as its own target and recurse without end.
  device_read = disk->read_at;
  disk->read_at = counted_read;
  bytes_read = 0;
}

u64 counted_read_bytes() { return bytes_read; }

void reset_counted_reads() { bytes_read = 0; }
