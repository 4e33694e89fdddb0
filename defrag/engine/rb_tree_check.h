#pragma once
// Test support: the red-black and ordering invariants of a tree, checked node by node.
#include <string>

#include "defrag/engine/rb_tree.h"

// "" when the tree is sound: a black root, no red node with a red child, one black height,
// parent links that match, strictly ascending items and a count equal to the nodes.
inline std::string rb_tree_problem(const rb_tree* tree) {
  std::string problem;
  uint32_t nodes = 0;
  // Black height of the subtree, or -1 after a problem.
  auto walk = [&](auto& self, const rb_node* node, const rb_node* parent) -> int {
    if (!node) return 1;
    nodes++;
    if (node->parent != parent) problem = "parent link";
    if (node->colour == RB_RED && ((node->left && node->left->colour == RB_RED) ||
                                   (node->right && node->right->colour == RB_RED)))
      problem = "red node with a red child";
    if (node->left && tree->compare(node->left->item, node->item, tree->parameter) >= 0) problem = "left order";
    if (node->right && tree->compare(node->right->item, node->item, tree->parameter) <= 0) problem = "right order";
    int left = self(self, node->left, node);
    int right = self(self, node->right, node);
    if (left != right) problem = "black heights differ";
    return left + (node->colour == RB_BLACK ? 1 : 0);
  };
  if (tree->root && tree->root->colour != RB_BLACK) problem = "red root";
  walk(walk, tree->root, nullptr);
  if (problem.empty() && nodes != tree->count) problem = "count";
  // In-order walk through the cursor: strictly ascending.
  rb_cursor cursor{const_cast<rb_tree*>(tree), nullptr};
  const void* previous = nullptr;
  uint32_t walked = 0;
  for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor), walked++) {
    if (previous && tree->compare(previous, item, tree->parameter) >= 0) problem = "cursor order";
    previous = item;
  }
  if (problem.empty() && walked != tree->count) problem = "cursor count";
  return problem;
}
