#pragma once
// Whole-file reads through wide paths, so folders with any characters and long paths work.
#include <windows.h>

#include <string>

#include "common/long_path.h"

// Reads the whole file into bytes; false when it cannot be opened or read completely, or when it
// is larger than max_bytes.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, DWORD max_bytes);

// The full path of the running program's executable file.
std::wstring ProgramFilePath();
// The folder of the program's file, ending in a backslash (whole, however long).
std::wstring ProgramFolder();
