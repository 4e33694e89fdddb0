/*
 * Converts UTF-16 units to the local encoding: the ANSI code page on Windows, UTF-8 elsewhere.
 * utf16_to_local_text first replaces lone surrogates, then encodes, and shortens the UTF-16 form
 * until the encoded text fits the byte limit.
 */
#include "engine/fs/undelete/local_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool high_surrogate(u16 u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(u16 u) { return u >= 0xDC00 && u <= 0xDFFF; }

#ifdef _WIN32
std::string encode(const std::u16string& wide) {
  std::wstring text(wide.begin(), wide.end());
  if (text.empty()) return {};
  // No best-fit mapping: it would turn look-alikes into separators and dots.
  const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), result.data(), length,
                          nullptr, nullptr);
  return result;
}
#else
std::string encode(const std::u16string& wide) {
  std::string result;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (high_surrogate(wide[i]) && i + 1 < wide.size() && low_surrogate(wide[i + 1])) {
      // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // 0xE9 becomes 0xC3 0xA9: the top bits go into the lead byte, the low six into the next.
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | (c >> 12)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (c >> 18)));
      result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return result;
}
#endif

}  // namespace

// The count alone ends the input, so a zero unit does not stop it. The result is empty when not
// even one character fits.
std::string utf16_to_local_text(const u16* units, std::size_t count, std::size_t max_bytes) {
  std::u16string wide;
  for (std::size_t i = 0; i < count; ++i) {
    const u16 u = units[i];
    // A surrogate counts only beside its partner; others become '?', so wide holds whole pairs
    // from here on.
    const bool paired = (high_surrogate(u) && i + 1 < count && low_surrogate(units[i + 1])) ||
                        (low_surrogate(u) && i > 0 && high_surrogate(units[i - 1]));
    wide.push_back((high_surrogate(u) || low_surrogate(u)) && !paired ? u'?' : static_cast<char16_t>(u));
  }
  // Shorten by whole characters until the encoded text fits.
  std::string text = encode(wide);
  // Encoded again each round, since the bytes per character depend on the encoding.
  while (text.size() > max_bytes && !wide.empty()) {
    wide.pop_back();
    // A high surrogate can be last only if its low half was just removed, so it goes too.
    if (!wide.empty() && high_surrogate(wide.back())) wide.pop_back();
    text = encode(wide);
  }
  return text;
}
