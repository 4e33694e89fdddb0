/*
 * Settles which found partitions can stand together in formats whose partitions are all primary.
 * Overlapping finds are marked for removal one at a time until none of the rest conflict; the
 * survivors become primary, and the scheme's own layout check has the last word. The overlap check
 * and the refusing table writer are shared by several schemes.
 */
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace {

// Compares the last byte of the earlier range with the start of the later one, so neighbours do
// not overlap: offset 0 with size 100 ends at 99, before a start at 100.
bool ranges_overlap(const partition_record* a, const partition_record* b) {
  const partition_record* first = a->part_offset <= b->part_offset ? a : b;
  const partition_record* second = first == a ? b : a;
  return first->part_offset + first->part_size - 1 >= second->part_offset;
}

// Whether a is kept before b when one of two overlapping finds must go: one confirmed by its own
// first sector before one read from a backup, then the one that overlaps fewer finds, then the
// one earlier on the disk (the smaller where both start together).
bool keep_before(const partition_record* a, std::size_t a_overlaps, const partition_record* b,
                 std::size_t b_overlaps) {
  const bool a_backup = a->boot_offset != 0;
  const bool b_backup = b->boot_offset != 0;
  if (a_backup != b_backup) return b_backup;
  if (a_overlaps != b_overlaps) return a_overlaps < b_overlaps;
  if (a->part_offset != b->part_offset) return a->part_offset < b->part_offset;
  return a->part_size < b->part_size;
}

}  // namespace

int check_layout_no_overlap(const partition_list* list) {
  partition_list* copy = partition_list_sorted_copy(list);
  const int result = partition_list_overlaps(copy);
  partition_list_free_nodes(copy);
  return result;
}

// Drops the worst remaining find in each pass and then lowers the counts of its neighbours. If A
// overlaps B and B overlaps C, the counts are 1, 2 and 1; with equal backup status B goes first,
// and A and C both stay. Nodes already marked on entry are ignored.
void mark_overlapping_finds(partition_list* list) {
  std::vector<partition_list*> finds;
  for (partition_list* node = list; node != nullptr; node = node->next)
    if (node->to_be_removed == 0) finds.push_back(node);
  const std::size_t n = finds.size();
  std::vector<std::vector<std::size_t>> overlapping(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (ranges_overlap(finds[i]->part, finds[j]->part)) {
        overlapping[i].push_back(j);
        overlapping[j].push_back(i);
      }
  std::vector<std::size_t> count(n);
  for (std::size_t i = 0; i < n; ++i) count[i] = overlapping[i].size();
  for (;;) {
    std::size_t drop = n;
    for (std::size_t i = 0; i < n; ++i) {
      // The mark has to be tested as well as the count: dropping a neighbour later decrements a
      // dropped find's zero count, which wraps to a huge value.
      if (count[i] == 0 || finds[i]->to_be_removed != 0) continue;
      if (drop == n || !keep_before(finds[i]->part, count[i], finds[drop]->part, count[drop])) drop = i;
    }
    if (drop == n) break;
    finds[drop]->to_be_removed = 1;
    for (const std::size_t other : overlapping[drop]) --count[other];
    count[drop] = 0;
  }
}

// Clears old marks first, so the outcome depends only on the current finds. The work list shares
// its records with the caller's list, which is how the new status reaches the caller and why only
// the nodes are freed.
void prepare_layout_simple(disk_record* disk, partition_list* list, int) {
  for (partition_list* node = list; node != nullptr; node = node->next) node->to_be_removed = 0;
  mark_overlapping_finds(list);
  partition_list* work = nullptr;
  for (partition_list* node = list; node != nullptr; node = node->next) {
    if (node->to_be_removed != 0) continue;
    int already_listed;
    work = partition_list_insert(work, node->part, 0, &already_listed);
  }
  for (partition_list* node = work; node != nullptr; node = node->next) node->part->status = STATUS_PRIMARY;
  const partition_scheme* scheme = disk->scheme;
  // If the check refuses the survivors, for example because there are too many, all of them are
  // set to removed instead of some being chosen.
  if (scheme != nullptr && scheme->check_layout != nullptr && scheme->check_layout(work) != 0)
    for (partition_list* node = work; node != nullptr; node = node->next) node->part->status = STATUS_REMOVED;
  partition_list_free_nodes(work);
}

// A simulated write succeeds; a real one returns -1.
int write_table_unsupported(disk_record*, const partition_list*, int simulate, int) { return simulate != 0 ? 0 : -1; }
