/*
 * Keeps the files that count as fragmented in a tree sorted worst first and totals their
 * fragments. A full pass over the file list rebuilds the tree, and single entries are then put in
 * or taken out as they change. The tree holds the entries themselves and sorts by their current
 * fragment count and path, so neither may change while an entry is in it.
 */
#include "defrag/engine/fragmented_files.h"

#include <cstdint>

#include "defrag/engine/engine_tree.h"
#include "defrag/engine/file_checks.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

// More fragments first, then by path ignoring case; NTFS lets names in one folder differ only
// by case, so twins are told apart by identity and each keeps its place.
int compare_fragmented_files(const void* a, const void* b, void*) {
  auto* x = static_cast<const nvx_filelist_entry*>(a);
  auto* y = static_cast<const nvx_filelist_entry*>(b);
  // The signs are reversed on purpose: 5 fragments sort before 3.
  if (x->disposition.fragments != y->disposition.fragments)
    return x->disposition.fragments > y->disposition.fragments ? -1 : 1;
  if (int by_path = nvx_wcsicmp(x->path ? x->path : L"", y->path ? y->path : L""))
    return by_path < 0 ? -1 : 1;
  // Compared as integers, since < on pointers to unrelated objects has no specified order.
  auto p = reinterpret_cast<uintptr_t>(x), q = reinterpret_cast<uintptr_t>(y);
  return p < q ? -1 : p > q;
}

}  // namespace

void expand_fragmented_files_list(job_context* job, nvx_filelist_entry* entry) {
  if (!job->fragmented_files_list) return;
  void** slot = rb_insert(job->fragmented_files_list, entry);
  if (slot && *slot != entry)
    nvx_trace(0, "ERROR: %s: a duplicate found for %ls", "expand_fragmented_files_list", entry->path);
}

// Call it before the entry's fragment count changes: one inserted with 5 fragments and now showing
// 2 would be searched for in the wrong place and missed.
void truncate_fragmented_files_list(job_context* job, nvx_filelist_entry* entry) {
  if (!job->fragmented_files_list || !rb_remove(job->fragmented_files_list, entry))
    nvx_trace(0, "ERROR: %s: %ls is not found in the tree", "truncate_fragmented_files_list", entry->path);
}

void produce_list_of_fragmented_files(job_context* job) {
  const char* name = "produce_list_of_fragmented_files";
  nvx_trace(0, "INFO:  %s: started creation of fragmented files list", name);
  // No item callback, because the entries belong to the file list; just the tree goes.
  rb_free_tree(job->fragmented_files_list, nullptr);
  job->fragmented_files_list = rb_create(compare_fragmented_files, job, engine_tree_allocator());
  uint64_t sum = 0;
  if (nvx_filelist_entry* first = job->filelist) {
    nvx_filelist_entry* entry = first;
    do {
      if (counts_as_fragmented(entry)) {
        expand_fragmented_files_list(job, entry);
        sum += entry->disposition.fragments;
      }
      entry = entry->next;
    } while (entry != first);
  }
  // Stored once at the end, so a reader of the progress never sees a partial sum.
  job->progress.bad_fragments.store(sum);
  nvx_trace(0, "INFO:  %s: finished creation of fragmented files list", name);
}
