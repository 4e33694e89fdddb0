#pragma once
// Files the engine keeps beside the program itself, never in whatever folder the process happens
// to be working in.
#include <cstdio>

// Opens the file of that name in the folder of the running program (fopen modes); null when the
// program's folder cannot be told or the file cannot be opened.
std::FILE* open_beside_program(const char* name, const char* mode);
