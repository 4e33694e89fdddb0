/*
 * Allocation, release and an optional quarantine all work on one private heap, which has to be
 * created first: until then allocations give null and frees do nothing. An allocation that may
 * retry keeps asking the installed handler after each failure. While a quarantine is set, a freed
 * block goes into a ring and the block it displaces goes back to the heap.
 */
#include "defrag/native/nvx_memory.h"

#include <atomic>
#include <cstring>

#include "defrag/native/nt_api.h"

namespace {

constexpr size_t kInitialCommit = 102400;
constexpr size_t kReserveSize = 1048576;

void* global_heap = nullptr;
void* reserve_block = nullptr;

void* heap_alloc(size_t size) { return RtlAllocateHeap(global_heap, 0, size); }

// The quarantine of freed blocks: a ring of the latest `held_capacity` frees, oldest first out.
std::atomic_flag quarantine_lock = ATOMIC_FLAG_INIT;
void** held = nullptr;
size_t held_capacity = 0, held_next = 0;

struct quarantine_guard {
  quarantine_guard() {
    while (quarantine_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~quarantine_guard() { quarantine_lock.clear(std::memory_order_release); }
};

// The caller holds the quarantine lock. Slots that no free has reached yet are null and are
// skipped.
void release_held() {
  for (size_t i = 0; i < held_capacity; i++)
    if (held[i]) RtlFreeHeap(global_heap, 0, held[i]);
  RtlFreeHeap(global_heap, 0, held);
  held = nullptr;
  held_capacity = held_next = 0;
}

}  // namespace

nvx_oom_handler nvx_out_of_memory_handler = default_out_of_memory_handler;

int default_out_of_memory_handler(size_t) {
  NtTerminateProcess(nt_current_process(), 3);
  return 0;
}

bool nvx_create_heap() {
  if (!global_heap) global_heap = RtlCreateHeap(kNtHeapGrowable, nullptr, 0, kInitialCommit, nullptr, nullptr);
  return global_heap != nullptr;
}

void* nvx_malloc(size_t size, unsigned flags) {
  if (!global_heap) return nullptr;
  void* block = heap_alloc(size);
  // Without the retry flag the handler is not consulted, so the caller has to deal with null
  // itself.
  if (block || !(flags & NVX_ALLOC_RETRY)) return block;
  while (!block && nvx_out_of_memory_handler && nvx_out_of_memory_handler(size)) block = heap_alloc(size);
  return block;
}

void nvx_free(void* block) {
  if (!block || !global_heap) return;
  {
    quarantine_guard guard;
    if (held_capacity) {
      std::memset(block, kNvxFreedByte, RtlSizeHeap(global_heap, 0, block));
      void* oldest = held[held_next];
      held[held_next] = block;
      // With a capacity of 2, the third free comes back to slot 0 and releases the block of the
      // first.
      held_next = (held_next + 1) % held_capacity;
      block = oldest;
    }
  }
  if (block) RtlFreeHeap(global_heap, 0, block);
}

void nvx_quarantine_freed_blocks(size_t blocks) {
  if (!global_heap) return;
  quarantine_guard guard;
  // The old ring goes first, so a new size starts with an empty one.
  if (held) release_held();
  if (!blocks) return;
  held = static_cast<void**>(RtlAllocateHeap(global_heap, HEAP_ZERO_MEMORY, blocks * sizeof(void*)));
  if (held) held_capacity = blocks;
}

void nvx_release_reserve() {
  nvx_free(reserve_block);
  reserve_block = nullptr;
}

void nvx_take_reserve() {
  // No retry here: a failure leaves the reserve null instead of reaching the handler, whose
  // default ends the process.
  if (!reserve_block) reserve_block = nvx_malloc(kReserveSize, 0);
}
