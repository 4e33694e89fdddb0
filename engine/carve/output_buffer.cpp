/*
 * Gathers appended bytes in one heap block and passes them to fwrite when the next piece does not
 * fit or flush is called. With carving_io_direct set, append writes straight to the file.
 */
#include "engine/carve/output_buffer.h"

#include <cstring>

#include "engine/carve/carving_io.h"
#include "engine/disk/helpers/engine_alloc.h"

namespace {
constexpr u32 MIN_CAPACITY = 1048576;
}

// bytes_ is allocated from capacity_, so capacity_ must stay declared before it.
output_buffer::output_buffer(u32 block_size)
    : capacity_(block_size > MIN_CAPACITY ? block_size : MIN_CAPACITY),
      bytes_(static_cast<u8*>(engine_alloc(capacity_))) {}

output_buffer::~output_buffer() { engine_free(bytes_); }

bool output_buffer::append(std::FILE* file, const u8* bytes, u32 count) {
  if (carving_io_direct) {
    ++carving_io.write_calls;
    return std::fwrite(bytes, 1, count, file) == count;
  }
  // A count must not exceed capacity_, which is at least block_size.
  if (count > capacity_ - used_ && !flush(file)) return false;
  std::memcpy(bytes_ + used_, bytes, count);
  used_ += count;
  return true;
}

bool output_buffer::flush(std::FILE* file) {
  if (used_ == 0) return true;
  ++carving_io.write_calls;
  const bool written = std::fwrite(bytes_, 1, used_, file) == used_;
  used_ = 0;
  return written;
}
