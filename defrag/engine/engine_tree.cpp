/*
 * Hands out one shared allocator whose blocks come from nvx_malloc and go back through nvx_free.
 */
#include "defrag/engine/engine_tree.h"

#include "defrag/native/nvx_memory.h"

rb_allocator* engine_tree_allocator() {
  static rb_allocator allocator = {
      [](rb_allocator*, size_t size) { return nvx_malloc(size, NVX_ALLOC_RETRY); },
      [](rb_allocator*, void* block) { nvx_free(block); },
  };
  return &allocator;
}
