#pragma once
// The engine's ordered set: a red-black tree with parent pointers over items it does not own,
// taking its header and nodes from a pluggable allocator. Removal relinks nodes and never
// moves an item into another node, so a cursor standing on a node stays valid while other
// items come and go.
#include <cstddef>
#include <cstdint>

struct rb_allocator {
  void* (*allocate)(rb_allocator* allocator, size_t size);  // null when no memory
  void (*free)(rb_allocator* allocator, void* block);
};

// Negative when a sorts before b, 0 when they are equal, positive when after.
typedef int (*rb_compare_fn)(const void* a, const void* b, void* parameter);
typedef void (*rb_item_fn)(void* item, void* parameter);

constexpr uint8_t RB_BLACK = 0, RB_RED = 1;

struct rb_node {
  rb_node* left;
  rb_node* right;
  rb_node* parent;
  void* item;
  uint8_t colour;
};

struct rb_tree {
  rb_node* root;
  rb_compare_fn compare;
  void* parameter;
  rb_allocator* allocator;
  uint32_t count;
};

// The current node; null stands before the first item.
struct rb_cursor {
  rb_tree* tree;
  rb_node* node;
};

// A new empty tree, or null when the header cannot be allocated.
rb_tree* rb_create(rb_compare_fn compare, void* parameter, rb_allocator* allocator);
// The item slot of the node holding an item equal to `item`: the one already there (the tree
// is unchanged) or `item` itself in a new node; null when no node could be allocated.
void** rb_insert(rb_tree* tree, void* item);
// Removes the item equal to `item` and returns it, or null when there is none.
void* rb_remove(rb_tree* tree, const void* item);
void* rb_find(const rb_tree* tree, const void* item);
// The equal item with the cursor on it, or null with an empty cursor.
void* rb_cursor_find(rb_cursor* cursor, rb_tree* tree, const void* item);
// The first item that `compare(key, item)` does not place after the key, with the cursor on
// it; null with an empty cursor when every item sorts before the key. `compare` must order
// items as the tree does, though it may call several items equal to the key.
void* rb_cursor_lower_bound(rb_cursor* cursor, rb_tree* tree, const void* key, rb_compare_fn compare);
// The next item in order (the first from an empty cursor), or null at the end, which empties
// the cursor.
void* rb_cursor_next(rb_cursor* cursor);
// Frees every node and the header, calling `item_fn` (when given) for each non-null item.
void rb_free_tree(rb_tree* tree, rb_item_fn item_fn);
