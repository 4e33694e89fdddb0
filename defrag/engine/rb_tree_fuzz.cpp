// The engine's ordered set against std::set: inserts, removals (also during cursor walks),
// lower bounds, the red-black invariants after every change, and that no item ever changes
// its node while it stays in the tree.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

#include "defrag/engine/rb_tree.h"
#include "defrag/engine/rb_tree_check.h"

namespace {

int compare_keys(const void* a, const void* b, void*) {
  uint8_t x = *static_cast<const uint8_t*>(a), y = *static_cast<const uint8_t*>(b);
  return x < y ? -1 : x > y;
}

void* allocate(rb_allocator*, size_t size) { return std::malloc(size); }
void release(rb_allocator*, void* block) { std::free(block); }

rb_node* node_of(rb_tree* tree, uint8_t* item) {
  rb_cursor cursor;
  return rb_cursor_find(&cursor, tree, item) ? cursor.node : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t keys[256];
  for (int i = 0; i < 256; i++) keys[i] = static_cast<uint8_t>(i);
  rb_allocator allocator{allocate, release};
  rb_tree* tree = rb_create(compare_keys, nullptr, &allocator);
  std::set<uint8_t> model;
  std::map<uint8_t, rb_node*> nodes;  // where each item was put
  auto check = [&]() {
    if (!rb_tree_problem(tree).empty() || tree->count != model.size()) std::abort();
    for (auto [key, node] : nodes)
      if (node_of(tree, &keys[key]) != node || node->item != &keys[key]) std::abort();
  };
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i] % 4, key = data[i + 1];
    if (op == 0) {
      void** slot = rb_insert(tree, &keys[key]);
      if (!slot || *slot != &keys[key]) std::abort();
      if (model.insert(key).second) nodes[key] = node_of(tree, &keys[key]);
    } else if (op == 1) {
      void* removed = rb_remove(tree, &keys[key]);
      if ((removed != nullptr) != (model.erase(key) == 1)) std::abort();
      nodes.erase(key);
    } else if (op == 2) {
      rb_cursor cursor;
      void* found = rb_cursor_lower_bound(&cursor, tree, &keys[key], compare_keys);
      auto expected = model.lower_bound(key);
      if (expected == model.end() ? found != nullptr : found != &keys[*expected]) std::abort();
    } else {
      // Walk from the lower bound, removing every item whose key shares the step's low bit.
      rb_cursor cursor;
      void* item = rb_cursor_lower_bound(&cursor, tree, &keys[key], compare_keys);
      auto expected = model.lower_bound(key);
      while (item) {
        uint8_t at = *static_cast<uint8_t*>(item);
        if (expected == model.end() || *expected != at) std::abort();
        ++expected;
        if (((at ^ key) & 1) == 0 && expected != model.end()) {
          uint8_t ahead = *expected;
          ++expected;
          rb_node* here = cursor.node;
          rb_remove(tree, &keys[ahead]);
          model.erase(ahead);
          nodes.erase(ahead);
          if (cursor.node != here || here->item != item) std::abort();
        }
        item = rb_cursor_next(&cursor);
      }
      if (expected != model.end()) std::abort();
    }
    check();
  }
  rb_free_tree(tree, nullptr);
  return 0;
}
