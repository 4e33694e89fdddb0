#pragma once
// The engine's allocation never fails towards its caller: a request of 0 bytes or an exhausted
// heap is logged at critical level and ends the process with exit code 1.
#include <cstddef>

void* engine_alloc(std::size_t size);
// As engine_alloc, but the block's bytes are left unset: for buffers that are filled before they are read.
void* engine_alloc_uncleared(std::size_t size);
// Frees a block from engine_alloc (or null).
void engine_free(void* block);
// A new zero-terminated copy of a text (null stays null).
char* engine_strdup(const char* text);

template <typename T>
T* engine_new() {
  return static_cast<T*>(engine_alloc(sizeof(T)));
}
