/*
 * Duplicates, compares, searches and formats narrow and wide strings. New strings are allocated
 * with nvx_malloc and belong to the caller, while the searches return pointers into the text they
 * were given. The formatters free a buffer that proves too small and try a larger one, up to a
 * fixed limit.
 */
#include "defrag/native/nvx_string.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_memory.h"

namespace {

// Formatted texts beyond this size are refused rather than grown without end.
constexpr size_t kMaxFormattedChars = size_t(1) << 26;

}  // namespace

char* nvx_strdup(const char* text) {
  if (!text) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(nvx_malloc(size, 0));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

wchar_t* nvx_wcsdup(const wchar_t* text) {
  if (!text) return nullptr;
  size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* copy = static_cast<wchar_t*>(nvx_malloc(size, 0));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Two nulls are equal, and a single null gives 1 on either side. Otherwise the first differing
// lower-case pair decides: "abc" against "ABD" gives 'c' - 'd' = -1.
int nvx_wcsicmp(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return (!a && !b) ? 0 : 1;
  for (;; a++, b++) {
    wchar_t ca = nvx_towlower(*a), cb = nvx_towlower(*b);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    // The two characters are equal here, so one zero means that both strings have ended.
    if (!ca) return 0;
  }
}

// An empty find matches at the first character, but an empty text matches nothing, since the loop
// body never runs for it.
const wchar_t* nvx_wcsistr(const wchar_t* text, const wchar_t* find) {
  if (!text || !find) return nullptr;
  for (const wchar_t* start = text; *start; start++) {
    const wchar_t* s = start;
    const wchar_t* f = find;
    while (*s && *f && nvx_towlower(*s) == nvx_towlower(*f)) s++, f++;
    if (!*f) return start;
  }
  return nullptr;
}

const char* nvx_stristr(const char* text, const char* find) {
  if (!text || !find) return nullptr;
  for (const char* start = text; *start; start++) {
    const char* s = start;
    const char* f = find;
    while (*s && *f && nvx_tolower_ascii(*s) == nvx_tolower_ascii(*f)) s++, f++;
    if (!*f) return start;
  }
  return nullptr;
}

// Each attempt formats from its own copy of the arguments, since a formatting pass consumes
// them; a result at or above the buffer size means the text did not fit.
char* nvx_vsprintf(const char* format, va_list args) {
  if (!format) return nullptr;
  for (size_t size = 128; size <= kMaxFormattedChars;) {
    char* text = static_cast<char*>(nvx_malloc(size, 0));
    if (!text) return nullptr;
    std::memset(text, 0, size);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(text, size, format, copy);
    va_end(copy);
    // The count leaves out the terminating zero, so it has to stay strictly below size.
    if (n >= 0 && static_cast<size_t>(n) < size) return text;
    nvx_free(text);
    if (n < 0) return nullptr;
    // With size 128, a length of 200 doubles it to 256 and one of 5000 goes straight to 5001, so
    // the next attempt has room unless the limit ends the loop.
    size = (static_cast<size_t>(n) + 1 > size * 2) ? static_cast<size_t>(n) + 1 : size * 2;
  }
  return nullptr;
}

char* nvx_sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nvx_vsprintf(format, args);
  va_end(args);
  return text;
}

// The wide formatter reports a text that does not fit only as a negative result.
wchar_t* nvx_vswprintf(const wchar_t* format, va_list args) {
  if (!format) return nullptr;
  // A negative result does not give the needed length, so the size can only double: 128, 256, 512
  // and so on.
  for (size_t chars = 128; chars <= kMaxFormattedChars; chars *= 2) {
    wchar_t* text = static_cast<wchar_t*>(nvx_malloc(chars * sizeof(wchar_t), 0));
    if (!text) return nullptr;
    std::memset(text, 0, chars * sizeof(wchar_t));
    va_list copy;
    va_copy(copy, args);
    int n = std::vswprintf(text, chars, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < chars) return text;
    nvx_free(text);
  }
  return nullptr;
}

wchar_t* nvx_swprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  wchar_t* text = nvx_vswprintf(format, args);
  va_end(args);
  return text;
}
