#include "toolkit/resources/string_table.h"

#include <cwchar>
#include <cwctype>
#include <unordered_map>

namespace {

std::unordered_map<int, std::wstring>& Table() {
  // Looked up at every paint; a hash map keeps that constant-time.
  static std::unordered_map<int, std::wstring> table(17);
  return table;
}

// The decimal number at text[at], with an optional sign, as the number parser reads it;
// values beyond int range are clamped.
long ReadNumber(const std::wstring& text, size_t at) {
  size_t i = at;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    if (value < 0x7FFFFFFF) value = value * 10 + (text[i] - L'0');
  }
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return long(negative ? -value : value);
}

}  // namespace

namespace BkString {

const std::wstring* Lookup(int id) {
  const auto found = Table().find(id);
  return found != Table().end() ? &found->second : nullptr;
}

void Set(int id, std::wstring text) { Table()[id] = std::move(text); }

}  // namespace BkString

void ExpandStringRefs(std::wstring& text) {
  static const std::wstring kMarker = L"%str";
  size_t position = 0;
  while (true) {
    const size_t start = text.find(kMarker, position);
    if (start == std::wstring::npos) return;
    const long id = ReadNumber(text, start + kMarker.size());
    if (id <= 0) return;
    const size_t close = text.find(L'%', start + kMarker.size());
    if (close == std::wstring::npos) return;
    const std::wstring* replacement = LookupString(int(id));
    const std::wstring inserted = replacement != nullptr ? *replacement : std::wstring();
    text.replace(start, close + 1 - start, inserted);
    position = start + inserted.size();
  }
}
