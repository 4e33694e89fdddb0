#pragma once
// The end of a chunk or record chain: the chunk that ends it may reach past the current block.
#include "engine/formats/file_recovery.h"

// Answers 2 when the file's calculated_size lies within the current block of the two-block
// buffer; otherwise the file grows until it holds calculated_size bytes (its last chunk ends in a
// block still to come, so ending now would lose that chunk's tail).
int end_with_chunk(u32 buffer_size, file_recovery* file);
