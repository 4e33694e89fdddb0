/*
 * Keeps one file's output in memory and writes it when the size is settled or the window would
 * overflow, or at once when carving_io_direct is set. The file is laid out as written_ bytes in
 * the stream, then used_ bytes in held_, then lent_count_ bytes at lent_; read walks the three in
 * that order. append extends the lent run, or has keep copy it into held_ first when new bytes do
 * not follow it in memory. begin must come first, and end or drop lets the file go while its error
 * stays noted.
 */
#include "engine/formats/held_output.h"

#include <cerrno>
#include <cstring>

#include "engine/formats/carving_io.h"
#include "engine/formats/output_file_access.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/large_file.h"

namespace {

constexpr u32 FIRST_CAPACITY = 1048576;
constexpr u32 READ_BACK_SIZE = 1048576;

// The held output of the file in progress on this thread (the carving thread holds one at a time).
thread_local held_output* active = nullptr;

u32 smaller(u64 a, u64 b) { return static_cast<u32>(a < b ? a : b); }

}  // namespace

held_output::~held_output() {
  release_file();
  engine_free(held_);
  engine_free(read_back_);
}

held_output* held_output::of(const std::FILE* file) {
  return active != nullptr && file != nullptr && active->file_ == file ? active : nullptr;
}

void held_output::begin(std::FILE* file) {
  release_file();
  file_ = file;
  written_ = 0;
  positioned_ = true;
  used_ = 0;
  read_back_count_ = 0;
  error_ = 0;
  active = this;
}

void held_output::release_file() {
  // Otherwise of could still answer an object that holds no file or has been destroyed.
  if (active == this) active = nullptr;
  file_ = nullptr;
  used_ = 0;
  lent_count_ = 0;
}

bool held_output::write_out(const u8* bytes, u32 count) {
  if (count == 0) return true;
  // Reading back moves the stream, and C requires a positioning call between a read and a
  // following write.
  if (!positioned_ && large_file_seek(file_, written_) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  positioned_ = true;
  errno = 0;
  const std::size_t done = std::fwrite(bytes, 1, count, file_);
  ++carving_io.write_calls;
  carving_io.bytes_written += done;
  written_ += done;
  if (done == count) return true;
  error_ = errno != 0 ? errno : EIO;
  return false;
}

bool held_output::write_held(u64 size) {
  const u64 room = size > written_ ? size - written_ : 0;
  const u32 own = smaller(used_, room);
  // With 100 bytes in held_, 50 lent and room for 120, all 100 and the first 20 lent go out; the
  // other 30 are dropped.
  const u32 lent = smaller(lent_count_, room - own);
  used_ = 0;
  lent_count_ = 0;
  return write_out(held_, own) && write_out(lent_, lent);
}

bool held_output::append(const u8* bytes, u32 count) {
  if (error_ != 0) return false;
  if (carving_io_direct) return write_out(bytes, count);
  // used_ and lent_count_ together never exceed WINDOW, so this subtraction cannot wrap.
  if (count > WINDOW - used_ - lent_count_) {
    // The file outgrows the window: what is held goes out, the rest of the file follows as it grows.
    if (!write_held()) return false;
    if (count > WINDOW) return write_out(bytes, count);
  }
  if (lent_count_ != 0 && bytes != lent_ + lent_count_) keep();
  if (lent_count_ == 0) lent_ = bytes;
  lent_count_ += count;
  return true;
}

void held_output::keep() {
  if (lent_count_ == 0) return;
  if (lent_count_ > capacity_ - used_) {
    u32 grown = capacity_ == 0 ? FIRST_CAPACITY : capacity_;
    while (grown < used_ + lent_count_ && grown < WINDOW) grown *= 2;
    // Capping is enough because the held and lent bytes together fit in WINDOW.
    if (grown > WINDOW) grown = WINDOW;
    auto* larger = static_cast<u8*>(engine_alloc(grown));
    if (used_ > 0) std::memcpy(larger, held_, used_);
    engine_free(held_);
    held_ = larger;
    capacity_ = grown;
  }
  std::memcpy(held_ + used_, lent_, lent_count_);
  used_ += lent_count_;
  lent_count_ = 0;
}

int held_output::end(u64 size) {
  if (error_ == 0 && written_ < size) write_held(size);
  if (written_ > size) cut_output_file(file_, size);
  release_file();
  return error_;
}

int held_output::drop() {
  release_file();
  return error_;
}

bool held_output::fill_read_back(u64 offset) {
  if (read_back_ == nullptr) read_back_ = static_cast<u8*>(engine_alloc(READ_BACK_SIZE));
  // Fills start at multiples of the buffer size, so offset 2500000 loads from 2097152 and nearby
  // reads need no new fill.
  const u64 start = offset / READ_BACK_SIZE * READ_BACK_SIZE;
  positioned_ = false;
  // Emptied before the seek, so that a failed fill cannot leave old bytes to be taken for the new
  // range.
  read_back_count_ = 0;
  if (large_file_seek(file_, start) != 0) return false;
  read_back_start_ = start;
  read_back_count_ = static_cast<u32>(std::fread(read_back_, 1, smaller(READ_BACK_SIZE, written_ - start), file_));
  return offset < start + read_back_count_;
}

std::size_t held_output::read(u64 offset, void* buffer, std::size_t count) {
  auto* out = static_cast<u8*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const u64 at = offset + done;
    if (at < written_) {
      const bool buffered = at >= read_back_start_ && at < read_back_start_ + read_back_count_;
      if (!buffered && !fill_read_back(at)) break;
      const u32 n = smaller(count - done, read_back_start_ + read_back_count_ - at);
      std::memcpy(out + done, read_back_ + (at - read_back_start_), n);
      done += n;
      continue;
    }
    // Past the written part, k counts from the first held byte: below used_ it falls in held_,
    // above that in the lent run.
    const u64 k = at - written_;
    if (k >= u64{used_} + lent_count_) break;
    const u8* from;
    u32 left;
    if (k < used_) {
      from = held_ + k;
      left = static_cast<u32>(used_ - k);
    } else {
      from = lent_ + (k - used_);
      left = static_cast<u32>(used_ + lent_count_ - k);
    }
    const u32 n = smaller(count - done, left);
    std::memcpy(out + done, from, n);
    done += n;
  }
  return done;
}
