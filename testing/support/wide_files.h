#pragma once
// Windows tests' small file and text helpers over wide paths.
#include <string>

namespace kvtest {

// The ANSI code page text as UTF-16.
std::wstring widen(const std::string& narrow);
// Writes the bytes as the whole file (made anew); true when all were written. A path past
// MAX_PATH must come in its long form ("\\?\...").
bool write_file(const std::wstring& path, const std::string& bytes);

}  // namespace kvtest
