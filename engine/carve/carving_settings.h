#pragma once
// The carving settings file "carvelo.cfg": one line per format, "EXT,enable" or "EXT,disable",
// kept in the user's profile folder (or the current folder) between runs.
#include <cstdio>

#include "engine/formats/signature_index.h"

// Every row's enabled flag becomes its format's default.
void reset_format_choices(format_choice_row* table);

// The settings file for writing ("wb") or reading ("rb"), or null; the place is logged.
std::FILE* open_config_for_write();
std::FILE* open_config_for_read();

// 0 written; -1 the file could not be created or written.
int save_format_choices(const format_choice_row* table);
// 0 read; -1 no settings file.
int load_format_choices(format_choice_row* table);
// The reading itself, from an open stream.
void read_format_choices(std::FILE* file, format_choice_row* table);
