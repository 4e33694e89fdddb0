#include "engine/carve/scan_buffer.h"

#include <cstring>

#include "engine/formats/carving_io.h"
#include "engine/formats/held_output.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/scan_read.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"

namespace {
constexpr u32 MIN_READ_SIZE = 65536;

u32 own_size(u32 block_size, u32 read_size) {
  const u32 crossing = 2 * read_size + block_size;
  return block_size + (crossing > SCAN_READ_SIZE ? crossing : SCAN_READ_SIZE);
}
}  // namespace

scan_buffer::scan_buffer(const carving_run* run, int verbose, held_output* output)
    : block_size(run->block_size),
      read_size(block_size > MIN_READ_SIZE ? block_size : MIN_READ_SIZE),
      current{},
      scratch{},
      block(nullptr),
      run_(run),
      verbose_(verbose),
      output_(output),
      source_(run->disk),
      own_(static_cast<u8*>(engine_alloc(own_size(block_size, read_size)))),
      own_filled_(own_),
      view_start_(own_) {
  reset_file_recovery(&current);
  reset_file_recovery(&scratch);
  current.block_size = block_size;
}

scan_buffer::~scan_buffer() { engine_free(own_); }

void scan_buffer::start(u64 offset) {
  keep_output();
  std::memset(own_, 0, block_size);
  assemble(offset, own_);
}

bool scan_buffer::step(u64 offset, u64 old_offset, bool forget_previous) {
  const bool was_modified = modified_;
  modified_ = false;
  const bool going_on = !forget_previous && offset == old_offset + block_size;
  if (going_on && (in_piece_ ? offset + read_size <= piece_end_ : block + block_size + read_size <= own_filled_)) {
    block += block_size;
    offset_ = offset;
    return true;
  }
  keep_output();
  // The block just handled is the disk's previous block unless it was changed.
  if (going_on && !was_modified && !carving_io_direct && view_in_piece(offset)) return false;
  if (verbose_ > 1) {
    const disk_record* disk = run_->disk;
    engine_log_info("Reading sector %10llu/%llu\n",
                    static_cast<unsigned long long>((offset - run_->partition->part_offset) / disk->sector_size),
                    static_cast<unsigned long long>((run_->partition->part_size - 1) / disk->sector_size));
  }
  if (forget_previous) {
    std::memset(own_, 0, block_size);
    assemble(offset, own_);
  } else {
    assemble(offset, block);
  }
  return false;
}

void scan_buffer::repeat_previous_block() {
  keep_output();
  if (in_piece_) assemble(offset_, block - block_size);
  u8* const changed = own_ + (block - own_);
  std::memcpy(changed, changed - block_size, block_size);
  modified_ = true;
}

// The view at offset, with `previous` (the block just handled, or own_ already holding it) copied
// in front. Near a piece's end it reaches past that end, so that the scan goes on in the next
// piece without assembling each block.
void scan_buffer::assemble(u64 offset, const u8* previous) {
  if (previous != own_) std::memmove(own_, previous, block_size);
  u8* const view = own_ + block_size;
  u32 count;
  if (carving_io_direct) {
    count = SCAN_READ_SIZE;
    carving_io.bytes_read += read_scan_area(run_->disk, view, count, offset);
  } else {
    const u64 piece_end = (offset / scan_source::PIECE_SIZE + 1) * scan_source::PIECE_SIZE;
    count = read_size;
    if (offset + read_size > piece_end) count = static_cast<u32>(piece_end - offset) + read_size + block_size;
    source_.copy(view, count, offset);
  }
  own_filled_ = view + count;
  view_start_ = own_;
  block = view;
  offset_ = offset;
  in_piece_ = false;
}

// The view's bytes are about to change or the view to move on: the output holds its own copy of
// what it borrowed from them.
void scan_buffer::keep_output() {
  if (output_ != nullptr) output_->keep();
}

bool scan_buffer::view_in_piece(u64 offset) {
  const u64 first = offset - block_size;
  const u64 piece_start = first / scan_source::PIECE_SIZE * scan_source::PIECE_SIZE;
  if (offset + read_size > piece_start + scan_source::PIECE_SIZE) return false;
  const u8* piece = source_.piece(piece_start);
  view_start_ = piece;
  block = piece + (offset - piece_start);
  offset_ = offset;
  piece_end_ = piece_start + scan_source::PIECE_SIZE;
  in_piece_ = true;
  return true;
}
