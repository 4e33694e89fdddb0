#include "engine/carve/scan_buffer.h"

#include <cstring>

#include "engine/carve/carving_run.h"
#include "engine/carve/scan_read.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_alloc.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_record.h"

namespace {
constexpr u32 MIN_READ_SIZE = 65536;
}

scan_buffer::scan_buffer(u32 size)
    : block_size(size),
      read_size(size > MIN_READ_SIZE ? size : MIN_READ_SIZE),
      current{},
      scratch{},
      start_(static_cast<u8*>(engine_alloc(size + SCAN_READ_SIZE))),
      end_(start_ + size + SCAN_READ_SIZE) {
  reset_file_recovery(&current);
  reset_file_recovery(&scratch);
  current.block_size = block_size;
  block = start_ + block_size;
}

scan_buffer::~scan_buffer() { engine_free(start_); }

bool scan_buffer::step(u64 offset, u64 old_offset, bool forget_previous) {
  block += block_size;
  if (!forget_previous && offset == old_offset + block_size && block + read_size <= end_) return true;
  if (forget_previous)
    std::memset(start_, 0, block_size);
  else
    std::memcpy(start_, block - block_size, block_size);
  block = start_ + block_size;
  return false;
}

void scan_buffer::load(const carving_run* run, int verbose, u64 offset) {
  const disk_record* disk = run->disk;
  if (verbose > 1)
    engine_log_info("Reading sector %10llu/%llu\n",
                    static_cast<unsigned long long>((offset - run->partition->part_offset) / disk->sector_size),
                    static_cast<unsigned long long>((run->partition->part_size - 1) / disk->sector_size));
  read_scan_area(run->disk, block, SCAN_READ_SIZE, offset);
}
