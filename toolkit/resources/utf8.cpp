#include "toolkit/resources/utf8.h"

#include <windows.h>

#include <climits>

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty() || text.size() > size_t(INT_MAX)) return std::wstring();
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
