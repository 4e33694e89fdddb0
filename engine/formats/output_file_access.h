#pragma once
// A carved file's output as the format modules' finish checks and the passes reach it: 64-bit
// positioned reads (served from the held output while the file is held), its end and its drop.
#include <cstddef>
#include <cstdio>

#include "engine/disk/base/engine_types.h"

// Shortens the file to size bytes when it is longer; a shorter file is left as it is.
void cut_output_file(std::FILE* file, u64 size);
// A kept file's size is decided: what the pass still holds of it below size is written and the
// file is cut to size (see held_output). Answers 0, or the errno value of a write of the file
// that failed, in which case the file may lack bytes.
int end_output_file(std::FILE* file, u64 size);
// A rejected file: what the pass still holds of it is dropped. Answers as end_output_file.
int drop_output_file(std::FILE* file);

// Reads up to count bytes at offset; 0 when positioning fails. The file in progress of a pass is
// read as written and held.
std::size_t read_file_at(std::FILE* file, u64 offset, void* buffer, std::size_t count);
