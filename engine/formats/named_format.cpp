/*
 * Compares signature bytes, fills in the usual header answers and walks record chains through the
 * two-block buffer that data checks receive.
 */
#include "engine/formats/named_format.h"

#include <cstring>

#include "engine/formats/format_helpers.h"

bool block_has(const u8* block, u32 size, u32 offset, const void* bytes, u32 length) {
  // The sum is widened to 64 bits so that a large offset cannot wrap and pass the test.
  return u64{offset} + length <= size && std::memcmp(block + offset, bytes, length) == 0;
}

int accept_named(file_recovery* fresh, const char* extension) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
  return 1;
}

void end_at_size(file_recovery* fresh, u64 size) {
  fresh->calculated_size = size;
  fresh->data_check = data_check_until_size;
  fresh->file_check = file_check_exact_size;
}

bool buffer_holds(const file_recovery* file, u32 buffer_size, u64 at, u64 length, u32* position) {
  const u64 half = buffer_size / 2;
  // The first test keeps the additions from overflowing; the second refuses offsets before the
  // buffer without subtracting below zero.
  if (at > ~u64{0} - buffer_size || at + half < file->file_size || length > buffer_size) return false;
  // With a 1024-byte buffer and file_size 2048, offset 1600 lands at 1600 + 512 - 2048 = 64.
  const u64 start = at + half - file->file_size;
  if (start + length > buffer_size) return false;
  *position = static_cast<u32>(start);
  return true;
}

int walk_record_chain(const u8* buffer, u32 size, file_recovery* file, u32 header_length,
                      u64 (*record_length)(const u8* header, const file_recovery* file)) {
  u32 at = 0;
  while (buffer_holds(file, size, file->calculated_size, header_length, &at)) {
    const u64 length = record_length(buffer + at, file);
    if (length == 0) return DATA_CHECK_END;
    // A record may reach past the buffer; the loop then stops and a later call resumes from
    // calculated_size.
    file->calculated_size += length;
  }
  return DATA_CHECK_GROW;
}
