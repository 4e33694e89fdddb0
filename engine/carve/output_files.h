#pragma once
// Output files of a carving run: names and creation that never overwrites (their reads and
// their end are the format modules' output file access).
#include <cstddef>
#include <cstdio>

#include "engine/disk/base/engine_types.h"
#include "engine/formats/output_file_access.h"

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
