#pragma once
// Directory entries and streams of OLE compound files, shared by the doc module's checks.
#include "engine/disk/base/engine_types.h"

inline u32 ole_sector_shift(const u8* header) { return static_cast<u32>(header[0x1E] | (header[0x1F] << 8)); }
// The header fills sector "-1": sector n starts at (n + 1) sectors.
inline u64 ole_sector_offset(u32 sector, u32 shift) { return (u64{sector} + 1) << shift; }

// The entry's UTF-16 name (its length field counts the NUL, in bytes) is this single-byte text;
// a first character below 0x20 is written as such in text.
bool ole_name_is(const u8* entry, const char* text);
bool ole_name_starts(const u8* entry, const char* text);
// The extension a directory name selects, null for other names.
const char* ole_named_extension(const u8* entry);
void ole_log_entry(const u8* entry, const char* red_flag);
