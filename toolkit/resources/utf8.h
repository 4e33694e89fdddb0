#pragma once
#include <string>

// UTF-8 (XML text) to UTF-16; empty when the text cannot be converted.
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text);
// UTF-16 to UTF-8.
std::string WideToUtf8(const std::wstring& text);
