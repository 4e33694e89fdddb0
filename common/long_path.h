#pragma once
// Paths in the form the wide file calls accept beyond MAX_PATH, so folders of any length work.
#include <string>

// The path in the form CreateFileW accepts beyond MAX_PATH ("\\?\C:\..." or "\\?\UNC\...").
std::wstring LongPathForm(const std::wstring& path);
