#pragma once
// Modules that are built but not in the format choice table: their signatures never enter the
// index, so only the tests (and the comparisons other modules make) reach them.
#include "engine/formats/file_recovery.h"

extern const format_descriptor format_indd;
extern const format_descriptor format_m2ts;
extern const format_descriptor format_mkv;
