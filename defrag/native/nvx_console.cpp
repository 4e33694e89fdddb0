/*
 * Prints narrow text on the native console and converts wide text to UTF-8. Output is normally
 * converted and displayed in one piece; when that is impossible it falls back to one character at
 * a time, which needs no heap memory.
 */
#include <cstdint>
#include <cstring>

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr size_t kMaxDisplayChars = 32767;  // a counted native string holds at most this many

void display(const wchar_t* text, size_t chars) {
  UNICODE_STRING us;
  us.Buffer = const_cast<wchar_t*>(text);
  // Both lengths are in bytes and must fit 16 bits: 32767 characters give 65534. The text needs no
  // terminator.
  us.Length = us.MaximumLength = static_cast<USHORT>(chars * sizeof(wchar_t));
  NtDisplayString(&us);
}

bool display_whole(const char* text, size_t length) {
  // False tells nvx_print to use the slower path, so neither a long text nor a lack of memory
  // loses the output.
  if (length > kMaxDisplayChars) return false;
  wchar_t* wide = static_cast<wchar_t*>(nvx_malloc((length + 1) * sizeof(wchar_t), 0));
  if (!wide) return false;
  ULONG bytes = 0;
  // Each input byte yields at most one wide character, so length characters of space are enough.
  bool ok = NT_SUCCESS(RtlMultiByteToUnicodeN(wide, static_cast<ULONG>(length * sizeof(wchar_t)), &bytes, text,
                                              static_cast<ULONG>(length)));
  if (ok) display(wide, bytes / sizeof(wchar_t));
  nvx_free(wide);
  return ok;
}

}  // namespace

void nvx_print(const char* text) {
  if (!text) return;
  size_t length = std::strlen(text);
  // Tabs also force the slower path, where each one is displayed as two spaces.
  if (!std::memchr(text, '\t', length) && display_whole(text, length)) return;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\t') {
      display(L"  ", 2);
      continue;
    }
    wchar_t c = 0;
    ULONG bytes = 0;
    if (NT_SUCCESS(RtlMultiByteToUnicodeN(&c, sizeof c, &bytes, text + i, 1)) && bytes) display(&c, 1);
  }
}

int nvx_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nvx_vsprintf(format, args);
  va_end(args);
  // The result is the length of the formatted text in bytes, or 0 when formatting gave no text.
  if (!text) return 0;
  nvx_print(text);
  int length = static_cast<int>(std::strlen(text));
  nvx_free(text);
  return length;
}

void nvx_wcs_to_utf8(char* buffer, int size, const wchar_t* text) {
  if (!buffer || !text || size <= 0) return;
  int at = 0;
  for (; *text; text++) {
    unsigned c = static_cast<uint16_t>(*text);
    int need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    // One byte is kept for the terminator and a sequence is never cut: with size 4, one- and
    // two-byte characters fit (1 + 2 + 1), and a further one ends the copy.
    if (at + need + 1 > size) break;
    if (need == 1) {
      buffer[at++] = static_cast<char>(c);
    } else if (need == 2) {
      // For example 0xE9 splits into 3 and 0x29, which gives the bytes C3 A9.
      buffer[at++] = static_cast<char>(0xC0 | (c >> 6));
      buffer[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buffer[at++] = static_cast<char>(0xE0 | (c >> 12));
      buffer[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buffer[at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  buffer[at] = 0;
}
