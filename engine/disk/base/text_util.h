#pragma once
// Small text helpers of the engine: bounded formatting, case-insensitive comparison, fields.
#include <cstdarg>
#include <cstddef>

#include "engine/disk/base/engine_types.h"

// Formats into buffer (at most size bytes with the terminator); returns the characters written,
// so that callers appending piece after piece never pass the end of their buffer.
int format_text(char* buffer, std::size_t size, const char* format, ...) KV_PRINTF(3, 4);
int format_text_v(char* buffer, std::size_t size, const char* format, va_list args);
// The standard contract: the result is the length of the complete text (exported as vsnprintf).
int engine_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args);

int compare_text_nocase(const char* a, const char* b, std::size_t n);
const char* find_text_nocase(const char* haystack, const char* needle);
unsigned bit_length(u32 value);
u32 round_up_pow2(u32 value);
void copy_text_field(const char* source, char* destination, std::size_t limit);
// A new copy without surrounding white space, or null (the text is cut in place).
char* copy_trimmed_text(char* text);
