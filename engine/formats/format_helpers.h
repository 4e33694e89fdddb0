#pragma once
// Hooks and file helpers that many format modules share.
#include <cstdio>

#include "engine/formats/file_recovery.h"

constexpr u64 NOT_FOUND = ~u64{0};
// The first offset p <= last_start at which needle occurs in data, NOT_FOUND when none. last_start
// is clamped to length - needle_length, so the search never reads past the data.
u64 find_bytes(const u8* data, u64 length, const void* needle, u32 needle_length, u64 last_start = NOT_FOUND);
// The position just after the first occurrence of the two pattern bytes in data, NOT_FOUND when none.
u64 find_two_bytes(const u8* data, u64 length, const u8* pattern);

// Ends the file once file_size reaches calculated_size.
int data_check_until_size(const u8* buffer, u32 size, file_recovery* file);
// Keeps exactly calculated_size bytes; a shorter file is rejected.
void file_check_exact_size(file_recovery* file);
// Cuts a longer file to calculated_size; a shorter one keeps its size.
void file_check_cut_to_size(file_recovery* file);
// The offset of the last occurrence of bytes that lies wholly before end (0 when none). length < 4096.
u64 search_backward(std::FILE* file, u64 end, const u8* bytes, u32 length);
// The first position in [from, end) where the length bytes start and end before end; end when none.
u64 find_bytes(const u8* data, u64 from, u64 end, const u8* bytes, u32 length);
// Ends the file extra bytes after its last footer; rejects it when it has none.
void file_trim_after_footer(file_recovery* file, const u8* footer, u32 footer_length, u64 extra);
// Lets the file keep the line end that follows it: mode 1 LF, 2 CR LF, 4 CR.
void file_allow_line_end(file_recovery* file, int mode);
// Renames a kept file: its base name, "_" and the printable low bytes of a UTF-16LE text between
// text_start and text_end, then the new extension (or the old one when keep_old_extension > 0).
// file_name is updated when the rename succeeds.
void rename_from_content(file_recovery* file, const u8* text, u64 text_end, u64 text_start,
                         const char* new_extension, int keep_old_extension);
