#pragma once
// Circular doubly linked rings: every engine list. An item type begins with its two links,
// next then previous; the ring is held as a pointer to its first item, null when empty.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "defrag/native/nvx_memory.h"

// New zeroed item linked after `after`, or in front of the first item when `after` is null;
// null when memory is exhausted (nothing is inserted then).
template <class T>
T* nvx_ring_insert(T** ring, T* after, size_t size = sizeof(T)) {
  static_assert(std::is_trivial_v<T>, "ring items are plain records");
  T* item = static_cast<T*>(nvx_malloc(size, NVX_ALLOC_RETRY));
  if (!item) return nullptr;
  std::memset(static_cast<void*>(item), 0, size);
  if (!*ring) {
    item->next = item->prev = item;
    *ring = item;
    return item;
  }
  bool in_front = !after;
  if (in_front) after = (*ring)->prev;
  item->prev = after;
  item->next = after->next;
  after->next->prev = item;
  after->next = item;
  if (in_front) *ring = item;
  return item;
}

template <class T>
T* nvx_ring_append(T** ring) {
  return nvx_ring_insert(ring, *ring ? (*ring)->prev : nullptr);
}

// Unlinks and frees the item; whatever it points to is freed by its owner first.
template <class T>
void nvx_ring_remove(T** ring, T* item) {
  if (!item || !*ring) return;
  if (item->next == item) {
    *ring = nullptr;
  } else {
    if (item == *ring) *ring = item->next;
    item->prev->next = item->next;
    item->next->prev = item->prev;
  }
  nvx_free(item);
}

// Frees every item; the ring becomes empty.
template <class T>
void nvx_ring_free_items(T** ring) {
  T* first = *ring;
  if (first) {
    T* item = first;
    do {
      T* next = item->next;
      nvx_free(item);
      item = next;
    } while (item != first);
  }
  *ring = nullptr;
}

template <class T>
void nvx_ring_destroy(T** ring) {
  nvx_ring_free_items(ring);
}
