#pragma once
// A C stream positioned with 64-bit offsets on both Windows and POSIX hosts, for image files and
// carved or copied files past 2 GiB.
#include <cstdio>

#include "engine/disk/base/engine_types.h"

// Creates the file, or empties an existing one, for binary writing; null on failure.
std::FILE* large_file_create(const char* path);
// 0 when the stream is now at position.
int large_file_seek(std::FILE* file, u64 position);
