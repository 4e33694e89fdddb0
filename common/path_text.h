#pragma once
// The text work of the path helpers, free of Win32 so it can be fuzzed on the host: the pieces
// of a typed path between quotation marks joined, and blanks and tabs trimmed from both ends.
#include <string>
#include <string_view>

std::wstring TrimmedPathText(std::wstring_view text);
std::wstring UnquotedPathText(std::wstring_view text);
