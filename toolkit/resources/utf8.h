#pragma once
#include <string>

// UTF-8 (XML text) to UTF-16; empty when the text cannot be converted.
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text);
// UTF-16 to UTF-8.
std::string WideToUtf8(const std::wstring& text);
// The text with every byte that does not belong to a well-formed UTF-8 sequence (a cut or
// overlong sequence, a surrogate, a value past U+10FFFF, a stray continuation byte) replaced by
// U+FFFD, so that an XML parser never skips markup as part of a character.
std::string RepairUtf8(const std::string& text);
