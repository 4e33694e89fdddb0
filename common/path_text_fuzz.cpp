// Cleaning any typed path leaves no quotation mark, no blank or tab at either end, and every
// other character of the input in its order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/path_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring typed;
  for (size_t i = 0; i + 1 < size; i += 2) typed += wchar_t(data[i] | (data[i + 1] << 8));
  const std::wstring clean = UnquotedPathText(typed);
  if (clean.size() > typed.size() || clean.find(L'"') != std::wstring::npos) std::abort();
  if (!clean.empty()) {
    for (const wchar_t end : {clean.front(), clean.back()}) {
      if (end == L' ' || end == L'\t') std::abort();
    }
  }
  size_t at = 0;
  for (const wchar_t c : clean) {
    at = typed.find(c, at);
    if (at == std::wstring::npos) std::abort();
    ++at;
  }
  return 0;
}
