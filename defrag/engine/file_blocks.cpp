/*
 * Keeps an index of file extents sorted by LCN, each item a small heap record that points to a
 * file and one of its extents. Extents go in and come out one by one, and find_first_block
 * descends to a starting LCN and walks on until a file passes the move and lock checks. The order
 * is read through the extent pointers, so an extent must leave the tree before its LCN changes or
 * its memory is freed.
 */
#include "defrag/engine/file_blocks.h"

#include <cstdint>

#include "defrag/engine/engine_tree.h"
#include "defrag/engine/file_checks.h"
#include "defrag/engine/job_map.h"
#include "defrag/engine/move_rules.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

// Compares instead of subtracting, as the difference of two 64-bit values may not fit an int.
int order(uint64_t a, uint64_t b) { return a < b ? -1 : a > b; }

// By LCN; extents at one LCN (a cross-linked volume) are told apart by identity, so that
// each is kept and removing one never takes out another file's.
int compare_file_blocks(const void* a, const void* b, void*) {
  auto* x = static_cast<const file_block*>(a);
  auto* y = static_cast<const file_block*>(b);
  if (int by_lcn = order(x->block->lcn, y->block->lcn)) return by_lcn;
  return order(reinterpret_cast<uintptr_t>(x->block), reinterpret_cast<uintptr_t>(y->block));
}

// Frees the record alone; the file and the extent it points to are left as they are.
void free_file_block(void* item, void*) { nvx_free(item); }

}  // namespace

int create_file_blocks_tree(job_context* job) {
  nvx_trace(0, "INFO:  %s: create_file_blocks_tree called", "create_file_blocks_tree");
  if (job->file_blocks_tree) destroy_file_blocks_tree(job);
  job->file_blocks_tree = rb_create(compare_file_blocks, nullptr, engine_tree_allocator());
  return 0;
}

void destroy_file_blocks_tree(job_context* job) {
  nvx_trace(0, "INFO:  %s: destroy_file_blocks_tree called", "destroy_file_blocks_tree");
  if (!job->file_blocks_tree) return;
  rb_free_tree(job->file_blocks_tree, free_file_block);
  job->file_blocks_tree = nullptr;
}

int add_block_to_file_blocks_tree(job_context* job, nvx_filelist_entry* file, nvx_extent* block) {
  if (!file || !block || !job->file_blocks_tree) return -1;
  auto* item = static_cast<file_block*>(nvx_malloc(sizeof(file_block), NVX_ALLOC_RETRY));
  if (!item) return -1;
  *item = {file, block};
  // The slot holds our record if it went in, or the earlier one if the extent was already there;
  // it is null when the insert failed.
  void** slot = rb_insert(job->file_blocks_tree, item);
  if (slot && *slot == item) return 0;
  if (slot) nvx_trace(0, "ERROR: %s: a duplicate found", "add_block_to_file_blocks_tree");
  // A record that did not go in is still ours to free. A duplicate answers 0 because the extent is
  // in the tree anyway.
  nvx_free(item);
  return slot ? 0 : -1;
}

int remove_block_from_file_blocks_tree(job_context* job, nvx_extent* block) {
  if (!block || !job->file_blocks_tree) return -1;
  // The comparison reads just the extent, so the probe needs no file.
  file_block probe = {nullptr, block};
  void* removed = rb_remove(job->file_blocks_tree, &probe);
  if (!removed) {
    nvx_trace(0, "ERROR: %s: failed for %p: VCN = %llu, LCN = %llu, LEN = %llu", "remove_block_from_file_blocks_tree",
              static_cast<void*>(block), static_cast<unsigned long long>(block->vcn),
              static_cast<unsigned long long>(block->lcn), static_cast<unsigned long long>(block->length));
    return 0;
  }
  nvx_free(removed);
  return 0;
}

namespace {

// Places a file block against a wanted LCN for the lower-bound descent.
int compare_lcn_with_block(const void* key, const void* item, void*) {
  return order(*static_cast<const uint64_t*>(key), static_cast<const file_block*>(item)->block->lcn);
}

}  // namespace

// Repeated calls walk forward: an extent found at LCN 500 leaves *min_lcn at 501. When nothing is
// found *min_lcn keeps its value.
nvx_extent* find_first_block(job_context* job, uint64_t* min_lcn, uint32_t flags, nvx_filelist_entry** file) {
  uint64_t start = nvx_xtime();
  if (!min_lcn || !file) return nullptr;
  *file = nullptr;
  // A descent finds the first extent at or after the LCN: nothing is inserted to find it.
  rb_cursor cursor;
  void* item = rb_cursor_lower_bound(&cursor, job->file_blocks_tree, min_lcn, compare_lcn_with_block);
  for (; item && !job_termination_check(job); item = rb_cursor_next(&cursor)) {
    auto* found = static_cast<file_block*>(item);
    nvx_filelist_entry* f = found->file;
    bool usable = can_move(f, job);
    bool directory = f->attributes & NVX_FILE_ATTRIBUTE_DIRECTORY;
    if (usable && (flags & FIND_SKIP_SPECIAL)) usable = !file_is_mft(f, job) && !(job->is_fat && directory);
    // The lock check comes last because it may have to open the file; files already ruled out are
    // spared that.
    if (!usable || file_is_locked(f, job)) continue;
    if (job->is_fat && directory && found->block == f->disposition.blockmap) continue;
    *min_lcn = found->block->lcn + 1;
    *file = f;
    job->searching_time += nvx_xtime() - start;
    return found->block;
  }
  job->searching_time += nvx_xtime() - start;
  return nullptr;
}
