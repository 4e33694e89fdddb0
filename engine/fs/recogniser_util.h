#pragma once
// Small steps shared by the recognisers: bounded reads into fresh buffers, the "found at
// cylinder/head/sector" log line, the dump, and overflow-checked size arithmetic.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// A zero-filled buffer of size bytes (fatal when it cannot be had), freed on scope exit.
class recogniser_buffer {
 public:
  explicit recogniser_buffer(u32 size);
  ~recogniser_buffer();
  recogniser_buffer(const recogniser_buffer&) = delete;
  recogniser_buffer& operator=(const recogniser_buffer&) = delete;
  u8* data() const { return data_; }
  u32 size() const { return size_; }
  // Reads size() bytes at offset; true only when every byte was read.
  bool read(disk_record* disk, u64 offset) const;

 private:
  u8* data_;
  u32 size_;
};

// True when the disk gave all count bytes at offset.
bool read_whole(disk_record* disk, void* buffer, u32 count, u64 offset);

// Logs format (which takes three %u: cylinder, head, sector) for the partition's start, at info
// level. Does nothing without a disk or a partition.
void log_found_at(const disk_record* disk, const partition_record* partition, const char* format);

void set_type_numbers(partition_record* partition, u32 type_i386, u32 type_mac, u32 type_sun);

// a * b, or false when the product does not fit in 64 bits.
bool multiply_u64(u64 a, u64 b, u64* product);
// a + b, or false on overflow.
bool add_u64(u64 a, u64 b, u64* sum);
inline bool is_power_of_two(u64 value) { return value != 0 && (value & (value - 1)) == 0; }
