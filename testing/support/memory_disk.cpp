/*
 * Builds a disk_record backed by a byte vector, so code calling the record's function pointers
 * works on memory. The callbacks and memory_disk_state share one MemoryDiskState through
 * access_data, and memory_release ends its life with the record's. The disk may be larger than the
 * vector: bytes not held read as zeros, and writes extend the vector.
 */
#include "testing/support/memory_disk.h"

#include <algorithm>
#include <cstring>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_schemes.h"

namespace kvtest {

namespace {

MemoryDiskState* state_of(disk_record* disk) { return static_cast<MemoryDiskState*>(disk->access_data); }

// Ranges are half-open: with 512 to 1024 unreadable, reading 512 bytes at 0 succeeds, but 513
// bytes fail.
bool unreadable(const MemoryDiskState& s, std::uint64_t offset, std::uint32_t count) {
  for (const auto& [start, end] : s.unreadable)
    if (offset < end && offset + count > start) return true;
  return false;
}

int memory_read(disk_record* disk, void* buffer, std::uint32_t count, std::uint64_t offset) {
  MemoryDiskState& s = *state_of(disk);
  // Recorded before any check, so failed reads and reads past the end are listed too.
  s.reads.emplace_back(offset, count);
  if (unreadable(s, offset, count)) return -1;
  if (offset >= disk->disk_size) return 0;
  std::uint64_t available = disk->disk_size - offset;
  // A read across the end is cut short: on a 1000-byte disk, 512 bytes at 768 return 232.
  std::uint32_t n = available < count ? static_cast<std::uint32_t>(available) : count;
  std::memset(buffer, 0, count);
  if (offset < s.bytes.size()) {
    std::uint64_t held = s.bytes.size() - offset;
    std::memcpy(buffer, s.bytes.data() + offset, held < n ? static_cast<std::size_t>(held) : n);
  }
  return static_cast<int>(n);
}

int memory_write(disk_record* disk, const void* buffer, std::uint32_t count, std::uint64_t offset) {
  MemoryDiskState& s = *state_of(disk);
  if (s.read_only) return -1;
  // A read-only refusal leaves no record, but a write past the end is recorded and then refused
  // whole, not shortened.
  s.writes.emplace_back(offset, count);
  if (offset + count > disk->disk_size) return -1;
  if (offset + count > s.bytes.size()) s.bytes.resize(offset + count);
  std::memcpy(s.bytes.data() + offset, buffer, count);
  disk->written_flag = 1;
  return static_cast<int>(count);
}

int memory_flush(disk_record*) { return 0; }

void memory_release(disk_record* disk) {
  delete state_of(disk);
  disk->access_data = nullptr;
  free_disk_record(disk);
}

const char* memory_describe(disk_record* disk) {
  std::snprintf(disk->description_text, sizeof disk->description_text, "Memory disk %s", disk->device_name);
  return disk->description_text;
}

}  // namespace

disk_record* make_memory_disk(std::vector<std::uint8_t> bytes, std::uint32_t sector_size, std::uint64_t disk_size,
                              const std::string& name) {
  auto* disk = engine_new<disk_record>();
  init_disk_record(disk);
  auto* state = new MemoryDiskState;
  state->bytes = std::move(bytes);
  disk->access_data = state;
  // A size of 0 means the length of the bytes, taken from the state because the parameter has been
  // moved from.
  disk->disk_size = disk_size ? disk_size : state->bytes.size();
  disk->real_size = disk->disk_size;
  disk->sector_size = sector_size;
  disk->geometry.heads = 255;
  disk->geometry.sectors_per_track = 63;
  disk->geometry.bytes_per_sector = sector_size;
  const std::uint64_t per_cylinder = std::uint64_t{255} * 63 * sector_size;
  // Rounds up so a partial cylinder counts: with 512-byte sectors a cylinder is 8225280 bytes, so
  // a 10000000-byte disk gets 2.
  disk->geometry.cylinders = static_cast<std::uint32_t>((disk->disk_size + per_cylinder - 1) / per_cylinder);
  disk->device_name = engine_strdup(name.c_str());
  disk->access_flags = DISK_ACCESS_READ_WRITE;
  disk->scheme = &scheme_none;
  disk->read_at = memory_read;
  disk->write_at = memory_write;
  disk->flush = memory_flush;
  disk->release = memory_release;
  disk->describe = memory_describe;
  disk->describe_short = memory_describe;
  return disk;
}

MemoryDiskState& memory_disk_state(disk_record* disk) { return *state_of(disk); }

DiskGuard disk_with(const std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t size,
                    std::uint32_t sector_size) {
  // Everything before the given position is zero; with size 0 the disk ends right after the bytes.
  std::vector<std::uint8_t> image(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
  return DiskGuard(make_memory_disk(std::move(image), sector_size, size));
}

}  // namespace kvtest
