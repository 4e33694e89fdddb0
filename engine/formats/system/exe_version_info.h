#pragma once
// Renaming a carved program after the file name its version resource records.
#include <cstdio>

#include "engine/formats/file_recovery.h"

// A section of a PE image as the resource walk needs it.
struct pe_section {
  u32 virtual_address;
  u32 raw_size;
};

// The position after the next UTF-16 NUL (two zero bytes at an even distance from position),
// rounded up to a multiple of 4; without one, where the search stopped, rounded the same way.
u64 skip_utf16_text(u64 position, const u8* data, u64 length);
// Finds the String of a version resource whose key is the key_bytes bytes of key (UTF-16) and
// renames the file after its value (keep_extension as rename_from_content). 0 renamed, -1 not found.
int version_info_rename(const u8* data, u64 length, file_recovery* file, const u8* key, u32 key_bytes,
                        int keep_extension);
// Walks the resource directory of the section whose raw data starts at rsrc_base down to the
// version resource and reads it into *resource (engine_alloc, *length bytes; null when none).
void read_version_resource(std::FILE* file, u64 rsrc_base, const pe_section* sections, u32 section_count, u8** resource,
                           u64* length);
// Renames the file after its version resource: OriginalFilename, else InternalName (keeping the
// old extension).
void rename_from_version_resource(const u8* resource, u64 length, file_recovery* file);
