/*
 * Helpers that let recognisers treat a short read or an overflowing size as a plain false. The
 * buffer class ties an engine allocation to a scope and reads through read_whole, so both share
 * one rule for a complete read.
 */
#include "engine/fs/recogniser_util.h"

#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"

recogniser_buffer::recogniser_buffer(u32 size)
    : data_(static_cast<u8*>(engine_alloc(size))), size_(size) {}

recogniser_buffer::~recogniser_buffer() { engine_free(data_); }

bool recogniser_buffer::read(disk_record* disk, u64 offset) const {
  return read_whole(disk, data_, size_, offset);
}

bool read_whole(disk_record* disk, void* buffer, u32 count, u64 offset) {
  // An error code or a partial count differs from count and gives false; count itself must fit in
  // an int.
  return disk->read_at(disk, buffer, count, offset) == static_cast<int>(count);
}

void log_found_at(const disk_record* disk, const partition_record* partition, const char* format) {
  if (disk == nullptr || partition == nullptr) return;
  const u64 offset = partition->part_offset;
  engine_log_info(format, static_cast<unsigned>(chs_cylinder_of_offset(disk, offset)),
                  static_cast<unsigned>(chs_head_of_offset(disk, offset)),
                  static_cast<unsigned>(chs_sector_of_offset(disk, offset)));
}

void set_type_numbers(partition_record* partition, u32 type_i386, u32 type_mac, u32 type_sun) {
  partition->type_i386 = type_i386;
  partition->type_mac = type_mac;
  partition->type_sun = type_sun;
}

// The builtin returns true on overflow, hence the negation. The wrapped value is still stored:
// 2^32 * 2^32 leaves 0 in product.
bool multiply_u64(u64 a, u64 b, u64* product) { return !__builtin_mul_overflow(a, b, product); }
bool add_u64(u64 a, u64 b, u64* sum) { return !__builtin_add_overflow(a, b, sum); }
