#pragma once
// Output files of a carving run: names, creation that never overwrites, their end, and 64-bit
// positioned reads that the format modules' finish checks use.
#include <cstddef>
#include <cstdio>

#include "engine/disk/base/engine_types.h"

struct file_recovery;
struct carving_run;

// Writes the output name into file_name: folder text, 'f' (or 'b' in a save-everything pass), the
// first sector counted from the partition start (at least 7 digits) and the extension.
void name_output_file(file_recovery* file, const carving_run* run);
// Creates the file named in file_name, never over an existing one: a name that exists gets a
// "_N" suffix before its extension (file_name is updated). Null with errno set on failure.
std::FILE* create_output_file(file_recovery* file);

// Creates the folder "FOLDER.N" from N = number on, taking the next number while the folder
// exists; answers the number of the folder created, or of the last attempt when creation failed
// (a name that does not fit is refused with errno ENAMETOOLONG, nothing is created).
int make_output_folder(const char* folder, int number);

// Shortens the file to size bytes when it is longer; a shorter file is left as it is.
void cut_output_file(std::FILE* file, u64 size);
// A kept file's size is decided: what the pass still holds of it below size is written and the
// file is cut to size (see held_output). Answers 0, or the errno value of a write of the file
// that failed, in which case the file may lack bytes.
int end_output_file(std::FILE* file, u64 size);
// A rejected file: what the pass still holds of it is dropped. Answers as end_output_file.
int drop_output_file(std::FILE* file);

int seek_file(std::FILE* file, u64 offset);
// Reads up to count bytes at offset; 0 when positioning fails. The file in progress of a pass is
// read as written and held.
std::size_t read_file_at(std::FILE* file, u64 offset, void* buffer, std::size_t count);
