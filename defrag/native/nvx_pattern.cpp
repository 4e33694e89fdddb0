/*
 * A matcher compares one text with one wildcard pattern, and a compiled list lets a text be tried
 * against several patterns. Compiling copies the source text, cuts the copy at its separators and
 * points an array at the pieces, so array and copy live and die together. A text matches the list
 * as soon as one pattern covers all of it.
 */
#include "defrag/native/nvx_pattern.h"

#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

bool same(wchar_t a, wchar_t b, bool ignore_case) {
  return a == b || (ignore_case && nvx_towlower(a) == nvx_towlower(b));
}

// A character of the text that equals the pattern's (even a literal '*' or '?') is taken as
// itself first. On a mismatch the match resumes one character further behind the last '*',
// which finds every match that trying each position would, in time bounded by the product
// of the two lengths.
bool match(const wchar_t* text, const wchar_t* pattern, bool ignore_case) {
  // Both stay null until a '*' is met; from then on they hold the pattern just behind the last '*'
  // and the text position tried for it.
  const wchar_t* star_pattern = nullptr;
  const wchar_t* star_text = nullptr;
  while (*text) {
    if (*pattern && (same(*text, *pattern, ignore_case) || *pattern == L'?')) {
      text++;
      pattern++;
    } else if (*pattern == L'*') {
      while (*pattern == L'*') pattern++;
      // A '*' at the end of the pattern takes whatever text is left.
      if (!*pattern) return true;
      star_pattern = pattern;
      star_text = text;
    } else if (star_pattern) {
      // For "abcbc" and "*bc" the try at index 1 uses up the pattern with text left over, so the
      // match resumes at 2 and then at 3, where it reaches the end of both.
      pattern = star_pattern;
      text = ++star_text;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') pattern++;
  // With the text used up, only stars may remain in the pattern: "abc" does not match "abc?".
  return !*pattern;
}

bool is_separator(wchar_t c) { return c == L';' || c == L'"'; }

}  // namespace

int nvx_wildcard_match(const wchar_t* text, const wchar_t* pattern, int flags) {
  if (!text || !pattern) return 0;
  if (std::wcscmp(pattern, L"*") == 0) return 1;
  return match(text, pattern, flags & NVX_PATTERN_IGNORE_CASE) ? 1 : 0;
}

// Returns 0 on success and -1 on failure. The old contents are overwritten, not freed, so a list
// in use must go through nvx_patfree first.
int nvx_patcomp(nvx_pattern_list* list, const wchar_t* text) {
  if (!list || !text) return -1;
  list->count = 0;
  list->array = nullptr;
  list->flags = NVX_PATTERN_IGNORE_CASE;
  list->string = nullptr;
  if (!text[0]) return 0;
  size_t length = std::wcslen(text);
  wchar_t* copy = nvx_wcsdup(text);
  if (!copy) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "nvx_patcomp",
              static_cast<unsigned>((length + 1) * sizeof(wchar_t)));
    return -1;
  }
  int count = 0;
  for (size_t i = 0; i < length; i++) {
    // Separators become terminators as the scan passes, so a pattern starts at a character that is
    // first or follows a terminator. In ";*.tmp;;C:\x;" these are indexes 1 and 8.
    if (is_separator(copy[i])) copy[i] = 0;
    if (copy[i] && (i == 0 || !copy[i - 1])) count++;
  }
  wchar_t** array = nullptr;
  if (count) {
    array = static_cast<wchar_t**>(nvx_malloc(count * sizeof(wchar_t*), NVX_ALLOC_RETRY));
    if (!array) {
      nvx_free(copy);
      return -1;
    }
    int n = 0;
    for (size_t i = 0; i < length; i++)
      if (copy[i] && (i == 0 || !copy[i - 1])) array[n++] = copy + i;
  }
  list->count = count;
  list->array = array;
  list->string = copy;
  return 0;
}

int nvx_patmatch(const wchar_t* text, const nvx_pattern_list* list) {
  if (!text || !list) return 0;
  for (int i = 0; i < list->count; i++) {
    const wchar_t* pattern = list->array[i];
    if (!pattern) continue;
    if (std::wcscmp(pattern, L"*") == 0) return 1;
    if (match(text, pattern, list->flags & NVX_PATTERN_IGNORE_CASE)) return 1;
  }
  return 0;
}

// The structure itself stays with the caller; the cleared pointers make a second call harmless.
void nvx_patfree(nvx_pattern_list* list) {
  if (!list) return;
  nvx_free(list->array);
  nvx_free(list->string);
  list->count = 0;
  list->array = nullptr;
  list->string = nullptr;
}
