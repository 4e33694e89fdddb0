/*
 * Keeps items in order in a red-black tree linked both ways, so searches take logarithmic time and
 * cursors can step without a stack. Insertion and removal first change the links as in a plain
 * search tree, then a fixup recolours and rotates until no red node has a red child and each path
 * carries the same number of black nodes. The caller's comparison decides order and equality, and
 * must stay consistent while items are in the tree.
 */
#include "defrag/engine/rb_tree.h"

namespace {

// Null children count as black, which the fixups rely on when they test missing nodes.
bool is_red(const rb_node* node) { return node && node->colour == RB_RED; }

rb_node* minimum(rb_node* node) {
  while (node->left) node = node->left;
  return node;
}

// Without a right subtree, the next node is the first ancestor reached from its left side;
// climbing past the root gives null, the end of the order.
rb_node* successor(rb_node* node) {
  if (node->right) return minimum(node->right);
  rb_node* parent = node->parent;
  while (parent && node == parent->right) {
    node = parent;
    parent = parent->parent;
  }
  return parent;
}

// Puts `replacement` (which may be null) where `node` hangs from its parent.
void replace_child(rb_tree* tree, rb_node* node, rb_node* replacement) {
  if (!node->parent)
    tree->root = replacement;
  else if (node == node->parent->left)
    node->parent->left = replacement;
  else
    node->parent->right = replacement;
  if (replacement) replacement->parent = node->parent;
}

// Lifts the right child above the node without changing the in-order sequence. The node's own
// parent link is overwritten last because replace_child still reads it.
void rotate_left(rb_tree* tree, rb_node* node) {
  rb_node* up = node->right;
  node->right = up->left;
  if (up->left) up->left->parent = node;
  replace_child(tree, node, up);
  up->left = node;
  node->parent = up;
}

void rotate_right(rb_tree* tree, rb_node* node) {
  rb_node* up = node->left;
  node->left = up->right;
  if (up->right) up->right->parent = node;
  replace_child(tree, node, up);
  up->right = node;
  node->parent = up;
}

rb_node* find_node(const rb_tree* tree, const void* item) {
  rb_node* node = tree ? tree->root : nullptr;
  while (node) {
    int order = tree->compare(item, node->item, tree->parameter);
    if (order == 0) return node;
    node = order < 0 ? node->left : node->right;
  }
  return nullptr;
}

void insert_fixup(rb_tree* tree, rb_node* node) {
  while (is_red(node->parent)) {
    rb_node* parent = node->parent;
    rb_node* grand = parent->parent;  // a red parent is never the root
    bool left_side = parent == grand->left;
    rb_node* uncle = left_side ? grand->right : grand->left;
    // With a red uncle, recolouring alone moves the possible red pair two levels up, and the loop
    // looks again from there.
    if (is_red(uncle)) {
      parent->colour = RB_BLACK;
      uncle->colour = RB_BLACK;
      grand->colour = RB_RED;
      node = grand;
      continue;
    }
    // An inner grandchild is first rotated to the outside, since the single rotation below would
    // otherwise leave a red pair.
    if (node == (left_side ? parent->right : parent->left)) {
      node = parent;
      left_side ? rotate_left(tree, node) : rotate_right(tree, node);
      parent = node->parent;
    }
    parent->colour = RB_BLACK;
    grand->colour = RB_RED;
    left_side ? rotate_right(tree, grand) : rotate_left(tree, grand);
  }
  tree->root->colour = RB_BLACK;
}

// `node` (possibly null) carries an extra black below `parent`.
void remove_fixup(rb_tree* tree, rb_node* node, rb_node* parent) {
  while (node != tree->root && !is_red(node)) {
    bool left_side = node == parent->left;
    // The sibling cannot be null: this side is one black short, so the other side holds at least
    // one black node.
    rb_node* sibling = left_side ? parent->right : parent->left;
    // A red sibling has black children, so this rotation yields a black sibling and leads into the
    // cases below.
    if (is_red(sibling)) {
      sibling->colour = RB_BLACK;
      parent->colour = RB_RED;
      left_side ? rotate_left(tree, parent) : rotate_right(tree, parent);
      sibling = left_side ? parent->right : parent->left;
    }
    rb_node* near_child = left_side ? sibling->left : sibling->right;
    rb_node* far_child = left_side ? sibling->right : sibling->left;
    // Reddening the sibling takes one black from its side too, which moves the shortage up to the
    // parent.
    if (!is_red(near_child) && !is_red(far_child)) {
      sibling->colour = RB_RED;
      node = parent;
      parent = node->parent;
      continue;
    }
    // The far child must be red for the final rotation, so a red near child is turned outward
    // first.
    if (!is_red(far_child)) {
      near_child->colour = RB_BLACK;
      sibling->colour = RB_RED;
      left_side ? rotate_right(tree, sibling) : rotate_left(tree, sibling);
      sibling = left_side ? parent->right : parent->left;
      far_child = left_side ? sibling->right : sibling->left;
    }
    sibling->colour = parent->colour;
    parent->colour = RB_BLACK;
    if (far_child) far_child->colour = RB_BLACK;
    left_side ? rotate_left(tree, parent) : rotate_right(tree, parent);
    node = tree->root;
    break;
  }
  if (node) node->colour = RB_BLACK;
}

}  // namespace

rb_tree* rb_create(rb_compare_fn compare, void* parameter, rb_allocator* allocator) {
  auto* tree = static_cast<rb_tree*>(allocator->allocate(allocator, sizeof(rb_tree)));
  if (!tree) return nullptr;
  *tree = rb_tree{nullptr, compare, parameter, allocator, 0};
  return tree;
}

void** rb_insert(rb_tree* tree, void* item) {
  rb_node* parent = nullptr;
  rb_node** link = &tree->root;
  while (*link) {
    parent = *link;
    int order = tree->compare(item, parent->item, tree->parameter);
    if (order == 0) return &parent->item;
    link = order < 0 ? &parent->left : &parent->right;
  }
  // Allocation comes before linking, so a failure leaves the tree untouched.
  auto* node = static_cast<rb_node*>(tree->allocator->allocate(tree->allocator, sizeof(rb_node)));
  if (!node) return nullptr;
  *node = rb_node{nullptr, nullptr, parent, item, RB_RED};
  *link = node;
  tree->count++;
  insert_fixup(tree, node);
  return &node->item;
}

void* rb_remove(rb_tree* tree, const void* item) {
  rb_node* node = find_node(tree, item);
  if (!node) return nullptr;
  rb_node* child;
  rb_node* child_parent;
  uint8_t removed_colour = node->colour;
  if (!node->left || !node->right) {
    child = node->left ? node->left : node->right;
    child_parent = node->parent;
    replace_child(tree, node, child);
  } else {
    // The in-order successor's node takes the removed node's place and colour.
    rb_node* next = minimum(node->right);
    removed_colour = next->colour;
    child = next->right;
    // The child may be null, so its parent is tracked separately for the fixup. A successor that
    // is the direct right child keeps its own right subtree.
    if (next->parent == node) {
      child_parent = next;
    } else {
      child_parent = next->parent;
      replace_child(tree, next, next->right);
      next->right = node->right;
      next->right->parent = next;
    }
    replace_child(tree, node, next);
    next->left = node->left;
    next->left->parent = next;
    next->colour = node->colour;
  }
  // Only the loss of a black node shortens paths; a red one needs no repair.
  if (removed_colour == RB_BLACK) remove_fixup(tree, child, child_parent);
  void* removed = node->item;
  tree->allocator->free(tree->allocator, node);
  tree->count--;
  return removed;
}

void* rb_find(const rb_tree* tree, const void* item) {
  rb_node* node = find_node(tree, item);
  return node ? node->item : nullptr;
}

void* rb_cursor_find(rb_cursor* cursor, rb_tree* tree, const void* item) {
  cursor->tree = tree;
  cursor->node = find_node(tree, item);
  return cursor->node ? cursor->node->item : nullptr;
}

void* rb_cursor_lower_bound(rb_cursor* cursor, rb_tree* tree, const void* key, rb_compare_fn compare) {
  cursor->tree = tree;
  cursor->node = nullptr;
  rb_node* node = tree ? tree->root : nullptr;
  while (node) {
    // A match still moves the search left, so the first of several items equal to the key wins.
    if (compare(key, node->item, tree->parameter) <= 0) {
      cursor->node = node;
      node = node->left;
    } else {
      node = node->right;
    }
  }
  return cursor->node ? cursor->node->item : nullptr;
}

void* rb_cursor_next(rb_cursor* cursor) {
  if (!cursor->tree) return nullptr;
  if (cursor->node)
    cursor->node = successor(cursor->node);
  else
    cursor->node = cursor->tree->root ? minimum(cursor->tree->root) : nullptr;
  return cursor->node ? cursor->node->item : nullptr;
}

void rb_free_tree(rb_tree* tree, rb_item_fn item_fn) {
  if (!tree) return;
  rb_allocator* allocator = tree->allocator;
  // Without recursion: a left child is first rotated up, so the node to free has none.
  rb_node* node = tree->root;
  // For 2 with children 1 and 3, 1 is rotated up and freed, then 2, then 3, so items are visited
  // in order. Parent links are not maintained here, so item_fn must not use the tree.
  while (node) {
    if (node->left) {
      rb_node* up = node->left;
      node->left = up->right;
      up->right = node;
      node = up;
      continue;
    }
    rb_node* next = node->right;
    if (item_fn && node->item) item_fn(node->item, tree->parameter);
    allocator->free(allocator, node);
    node = next;
  }
  allocator->free(allocator, tree);
}
