#pragma once
// Character rules shared by the text format modules: which bytes and UTF-8 characters count as
// text, the conversion to lower-case single-byte text, and the block checks that end a text file
// at its first byte that is not text.
#include <string_view>

#include "engine/formats/file_recovery.h"

bool is_text_char(u32 c);
// The UTF-8 lead bytes whose two- and three-byte characters the conversion below turns into text.
inline constexpr u8 kConvertedLeadBytes[] = {0xC2, 0xC3, 0xC5, 0xC6, 0xCB, 0xE2};
// The number of leading bytes that form text (UTF-8 sequences of text characters included).
u32 utf8_text_length(const u8* bytes, u32 length);
// Writes the text as lower-case single-byte characters into out (at least length + 1 bytes),
// NUL-terminated; returns the number of input bytes consumed.
u32 utf8_to_lower_latin(u8* out, const u8* bytes, u32 length);
// The same conversion in steps, so that a caller can look at the start before converting the rest:
// goes on from *at until at least stop input bytes are consumed or the text ends, writes the
// characters from out[at->written] on and a NUL after them. A later step with a larger stop goes on
// where this one stopped; the steps together give what one conversion of length bytes gives.
struct lower_latin_progress {
  u32 consumed;
  u32 written;
};
void utf8_to_lower_latin_until(u8* out, const u8* bytes, u32 length, u32 stop, lower_latin_progress* at);
// False when a conversion of these bytes surely takes in fewer than count of them: a byte among the
// first count can be in no converted text. Cheaper than the conversion, for a refusal first.
bool may_convert_at_least(const u8* bytes, u32 length, u32 count);
// The carving thread's conversion buffer, at least size bytes; it grows and is kept between calls.
u8* text_scratch(u32 size);
// The same text, ignoring ASCII case; data_length bytes of data are readable.
bool starts_with_nocase(const u8* data, u64 data_length, std::string_view text);

int data_check_txt(const u8* buffer, u32 size, file_recovery* file);
int data_check_html(const u8* buffer, u32 size, file_recovery* file);
