#pragma once
// The last test before a copy is called intact: the carving formats read the closed copy, and a
// format that its first bytes name must accept it at the size its entry records.
#include "engine/disk/base/engine_types.h"

class local_file;

// True when a format's checks refuse the copy or end it at another size.
bool copy_contradicts_format(const local_file& copy, u64 size);
