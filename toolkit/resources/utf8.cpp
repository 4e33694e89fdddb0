/*
 * Converts between UTF-8 and UTF-16 through the Windows API and repairs malformed UTF-8. Both
 * conversions call the API twice, once to measure and once to fill a string of that size, and give
 * an empty string on failure. RepairUtf8 walks the text by the lengths SequenceLength returns,
 * copying well-formed sequences and replacing single bytes elsewhere.
 */
#include "toolkit/resources/utf8.h"

#include <windows.h>

#include <climits>

std::wstring Utf8ToWide(const std::string& text) {
  // The API takes the length as an int and treats a length of 0 as an error.
  if (text.empty() || text.size() > size_t(INT_MAX)) return std::wstring();
  // An explicit length means no terminator is counted, so the result has exactly this many units.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(size_t(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::wstring Utf8ToWide(const char* text) {
  return text != nullptr ? Utf8ToWide(std::string(text)) : std::wstring();
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > size_t(INT_MAX)) return std::string();
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(size_t(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr,
                        nullptr);
  return narrow;
}

namespace {

// The length of the well-formed sequence at text[at], or 0.
size_t SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // Continuation bytes, 0xC0 and 0xC1 (always overlong) and bytes above 0xF4 cannot lead.
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end of a cut sequence.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string RepairUtf8(const std::string& text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      repaired += "\xEF\xBF\xBD";
      // Advances one byte so that a valid character after a broken lead survives: E2 82 41 becomes
      // two U+FFFD and "A".
      ++at;
    } else {
      repaired.append(text, at, length);
      at += length;
    }
  }
  return repaired;
}
