/*
 * Cleans typed path text by dropping the quotation marks first and trimming blanks and tabs after,
 * so blanks just inside the quotes go too.
 */
#include "common/path_text.h"

std::wstring TrimmedPathText(std::wstring_view text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return std::wstring();
  return std::wstring(text.substr(first, text.find_last_not_of(L" \t") - first + 1));
}

std::wstring UnquotedPathText(std::wstring_view text) {
  std::wstring joined;
  for (const wchar_t c : text) {
    if (c != L'"') joined += c;
  }
  return TrimmedPathText(joined);
}
