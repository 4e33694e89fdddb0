/*
 * Gathers independent helpers for bounded formatting, case-insensitive matching, powers of two and
 * field copying. Most work in the caller's buffers; copy_trimmed_text alone returns a new block,
 * which the caller releases with engine_free.
 */
#include "engine/disk/base/text_util.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/disk/base/engine_alloc.h"

int format_text_v(char* buffer, std::size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int length = std::vsnprintf(buffer, size, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf reports the full length even when it cuts the text: 20 characters into 8 bytes give
  // 7 here, the count really stored.
  return static_cast<std::size_t>(length) < size ? length : static_cast<int>(size - 1);
}

int format_text(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = format_text_v(buffer, size, format, args);
  va_end(args);
  return written;
}

int engine_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
  // The mingw build routes this to its C99 formatter (__USE_MINGW_ANSI_STDIO), never to
  // msvcrt's, whose result is -1 when the text does not fit.
  return std::vsnprintf(buffer, size, format, args);
}

int compare_text_nocase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // Positive when b has the larger byte, the reverse of strcmp, and taken from the bytes before
    // case folding.
    if (std::tolower(ca) != std::tolower(cb)) return cb - ca;
    // The bytes matched, so a zero ends both texts; going on would read past their terminators.
    if (ca == '\0') return 0;
  }
  return 0;
}

const char* find_text_nocase(const char* haystack, const char* needle) {
  // Restarts at every position, so a failed partial match does not hide a later one.
  if (needle[0] == '\0') return haystack;
  for (const char* start = haystack; *start != '\0'; ++start) {
    const char* h = start;
    const char* n = needle;
    while (*h != '\0' && *n != '\0' &&
           std::toupper(static_cast<unsigned char>(*h)) == std::toupper(static_cast<unsigned char>(*n))) {
      ++h;
      ++n;
    }
    if (*n == '\0') return start;
  }
  return nullptr;
}

unsigned bit_length(u32 value) {
  unsigned bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

u32 round_up_pow2(u32 value) {
  // Doubles up to 2^31, the largest power a u32 holds, and a value above that yields 0. For 5 the
  // steps are 1, 2, 4, 8; for 0 the result is 1.
  u32 result = 1;
  while (result < value && result != 0x80000000u) result <<= 1;
  return result < value ? 0 : result;
}

void copy_text_field(const char* source, char* destination, std::size_t limit) {
  std::size_t i = 0;
  // The copy ends at the limit, at 79 characters or at the source's end; the terminator comes on
  // top, so the destination needs up to 80 bytes.
  while (i < limit && i < 79 && source[i] != '\0') {
    destination[i] = source[i];
    ++i;
  }
  destination[i] = '\0';
}

char* copy_trimmed_text(char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '\0') return nullptr;
  char* last = text + std::strlen(text) - 1;
  while (last > text && std::isspace(static_cast<unsigned char>(*last))) --last;
  // A text that trims down to a single character gives null, just as a blank one does.
  if (last == text) return nullptr;
  last[1] = '\0';
  return engine_strdup(text);
}
