#pragma once
// The output of the file in progress, held in memory until the file's size is decided, so that the
// blocks that its finish check cuts away are never written. A file that outgrows the window is
// written out a window at a time as it grows and cut at its finish. While a file is held, reads of
// its output file (read_file_at, as the finish checks do) are served from here: the held bytes from
// memory, what is already written through a large read-back buffer. The bytes held are the output's
// own, followed by bytes appended in one run from the caller's memory that are left where they are
// until the caller's memory is about to change (keep), so that most of a file that lies in one
// piece of the scan reaches its output file without a copy.
#include <cstddef>
#include <cstdio>

#include "engine/disk/base/engine_types.h"

class held_output {
 public:
  held_output() = default;
  ~held_output();
  held_output(const held_output&) = delete;
  held_output& operator=(const held_output&) = delete;

  // Starts holding the output of a newly created file; nothing is held and no error noted.
  void begin(std::FILE* file);
  // Adds count bytes of the file. They may be read from where they are until keep, end or drop,
  // so they must stay unchanged until then. False, with the error noted, when writing out what no
  // longer fits failed.
  bool append(const u8* bytes, u32 count);
  // The caller's memory that appended bytes came from is about to change: the bytes held there
  // become the output's own.
  void keep();
  // The file's size is decided: the held bytes below size are written, what the file holds
  // beyond size is cut, and the file is no longer held. Answers the error noted for the file
  // (0 when every byte reached it).
  int end(u64 size);
  // The file is rejected: the held bytes are dropped and the file is no longer held. Answers the
  // error noted for the file.
  int drop();
  // Up to count bytes of the file from offset on, written or held.
  std::size_t read(u64 offset, void* buffer, std::size_t count);
  // The error noted for the file held last (an errno value; 0 when none), until the next begin.
  int error() const { return error_; }

  // The held output whose file this is, on this thread; none when the file is not held.
  static held_output* of(const std::FILE* file);

  static constexpr u32 WINDOW = 16777216;

 private:
  bool write_out(const u8* bytes, u32 count);
  // Writes the held bytes below size (all of them by default) and holds none.
  bool write_held(u64 size = ~u64{0});
  bool fill_read_back(u64 offset);
  void release_file();

  std::FILE* file_ = nullptr;
  u64 written_ = 0;        // bytes of the file already written
  bool positioned_ = true;  // the stream stands at the end of what is written
  u8* held_ = nullptr;
  u32 capacity_ = 0;
  u32 used_ = 0;                // bytes held in held_
  const u8* lent_ = nullptr;    // the caller's bytes held after them
  u32 lent_count_ = 0;
  u8* read_back_ = nullptr;
  u64 read_back_start_ = 0;
  u32 read_back_count_ = 0;
  int error_ = 0;
};
