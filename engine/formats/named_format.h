#pragma once
// What the format modules that recognise a file by fixed bytes share: the byte compare and the
// usual answers of a header test.
#include "engine/formats/file_recovery.h"

// True when the block holds the length bytes at offset.
bool block_has(const u8* block, u32 size, u32 offset, const void* bytes, u32 length);
// The whole answer of a header test that only names the file: resets the new record and sets the
// extension; 1.
int accept_named(file_recovery* fresh, const char* extension);
// The header test of a format known by its signature alone (the index only calls it when the
// signature's bytes are there): names the file; 1.
template <const char* extension>
int header_test_named(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  return accept_named(fresh, extension);
}
// The file ends size bytes in (a size read from the header): the data check stops there and the
// finish check keeps exactly that much.
void end_at_size(file_recovery* fresh, u64 size);
// The file offset of a position of the two-block buffer the data checks receive (the current
// block is the second half, starting at file_size).
inline u64 buffer_file_offset(const file_recovery* file, u32 buffer_size, u64 position) {
  return file->file_size + position - buffer_size / 2;
}
// True when the length bytes at file offset `at` lie wholly inside that buffer; *position receives
// where they start in it.
bool buffer_holds(const file_recovery* file, u32 buffer_size, u64 at, u64 length, u32* position);
// The data check of a chain of records: while a whole record header lies in the two-block buffer,
// record_length answers that record's length (0: no record there, the file ends before it) and
// calculated_size moves past it.
int walk_record_chain(const u8* buffer, u32 size, file_recovery* file, u32 header_length,
                      u64 (*record_length)(const u8* header, const file_recovery* file));
