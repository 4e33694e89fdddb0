#pragma once
// Character rules shared by the text format modules: which bytes and UTF-8 characters count as
// text, the conversion to lower-case single-byte text, and the block checks that end a text file
// at its first byte that is not text.
#include "engine/formats/file_recovery.h"

bool is_text_char(u32 c);
// The number of leading bytes that form text (UTF-8 sequences of text characters included).
u32 utf8_text_length(const u8* bytes, u32 length);
// Writes the text as lower-case single-byte characters into out (at least length + 1 bytes),
// NUL-terminated; returns the number of input bytes consumed.
u32 utf8_to_lower_latin(u8* out, const u8* bytes, u32 length);
// The carving thread's conversion buffer, at least size bytes; it grows and is kept between calls.
u8* text_scratch(u32 size);
// The same text, ignoring ASCII case; data_length bytes of data are readable.
bool starts_with_nocase(const u8* data, u64 data_length, const char* text);

int data_check_txt(const u8* buffer, u32 size, file_recovery* file);
int data_check_html(const u8* buffer, u32 size, file_recovery* file);
