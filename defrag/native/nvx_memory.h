#pragma once
// The one private heap from which the engine takes its memory.
#include <cstddef>

constexpr unsigned NVX_ALLOC_RETRY = 1;

// Takes the size of the allocation that failed; non-zero asks for another attempt.
typedef int (*nvx_oom_handler)(size_t size);
extern nvx_oom_handler nvx_out_of_memory_handler;
// Ends the process with exit code 3; never returns.
int default_out_of_memory_handler(size_t size);

// Creates the heap once; false when the system gives none.
bool nvx_create_heap();
void* nvx_malloc(size_t size, unsigned flags);
void nvx_free(void* block);

// Tests: from now on every freed block is filled with kNvxFreedByte and held back until
// `blocks` later frees have passed, so that a use after free reads poison instead of live
// data (Wine has no sanitizers). 0 hands the held blocks back and ends it.
constexpr unsigned char kNvxFreedByte = 0xFE;
void nvx_quarantine_freed_blocks(size_t blocks);

// The 1 MiB block held back so that the debug log can still be written when memory runs out.
void nvx_release_reserve();
void nvx_take_reserve();
