#pragma once
// The allocator of the engine's trees: the engine heap, retrying through the out-of-memory
// handler.
#include "defrag/engine/rb_tree.h"

rb_allocator* engine_tree_allocator();
