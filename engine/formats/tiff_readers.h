#pragma once
// Readers of TIFF structures held in memory (a TIFF header and what follows it), shared by the
// TIFF, JPEG (Exif) and other modules. Every position is an offset from the TIFF header's first
// byte, checked against the size of the data before use.
#include "engine/disk/base/engine_types.h"

// Bytes per value of a TIFF field type.
u32 tiff_type_size(u32 type);
// Reads a u16/u32 in the byte order the TIFF header names ("MM" big-endian, else little-endian).
struct tiff_byte_order {
  bool big_endian;
  u16 u16_at(const u8* p) const;
  u32 u32_at(const u8* p) const;
};

// Looks the tag up in IFD0, then in the Exif IFD, then in IFD1. When found, *value receives the
// entry's value field, which callers read as an offset from the TIFF start or as a number.
// potential_error (may be null; 0 = none) keeps the lowest position 3 bytes into an entry whose
// type is not a TIFF type.
bool tiff_find_tag(const u8* tiff, u64 size, u16 tag, u32* value, u64* potential_error);
// The picture's date from DateTimeOriginal, DateTimeDigitized or DateTime, as local time in
// seconds since 1970; 0 when there is none.
s64 tiff_header_date(const u8* tiff, u64 size);
