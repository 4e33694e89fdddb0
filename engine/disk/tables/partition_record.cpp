/*
 * Creates, resets and copies partition records and keeps them in a doubly linked list ordered by
 * offset, then size. Sorting and copying both rebuild a list through partition_list_insert, which
 * may return a new head that the caller must store. Nodes point at records without copying them,
 * so a record can sit in two lists, and the two free functions differ in whether the records go
 * too. The overlap check relies on the order the insert keeps.
 */
#include "engine/disk/tables/partition_record.h"

#include <cstring>

#include "engine/disk/base/engine_alloc.h"

partition_record* create_partition_record(const partition_scheme* scheme) {
  auto* partition = engine_new<partition_record>();
  reset_partition_record(partition, scheme);
  return partition;
}

// part_offset and type_humax are not touched here and keep what they held.
void reset_partition_record(partition_record* partition, const partition_scheme* scheme) {
  partition->volume_label[0] = '\0';
  partition->partition_name[0] = '\0';
  partition->info_text[0] = '\0';
  partition->part_size = 0;
  partition->boot_origin_offset = 0;
  partition->boot_offset = 0;
  partition->boot_size = 0;
  partition->blocksize = 0;
  clear_guid(partition->unique_guid);
  clear_guid(partition->type_guid);
  partition->type_i386 = 0;
  partition->type_mac = 8;
  partition->type_sun = 255;
  partition->type_xbox = 0;
  partition->upart_type = 0;
  // A reset record counts as removed, so partition_list_sorted_copy skips it until it gets a live
  // status.
  partition->status = STATUS_REMOVED;
  partition->order = ORDER_NONE;
  partition->error_code = 0;
  partition->scheme = scheme;
}

void copy_partition_record(const partition_record* source, partition_record* destination) {
  // A bytewise copy: both records then point at the same scheme, and the two must not overlap in
  // memory.
  std::memcpy(destination, source, sizeof *destination);
}

void clear_guid(u8* guid) { std::memset(guid, 0, 16); }
void copy_guid(const u8* source, u8* destination) { std::memcpy(destination, source, 16); }

partition_list* new_partition_node(partition_record* partition) {
  auto* node = engine_new<partition_list>();
  node->part = partition;
  return node;
}

namespace {

bool same_place(const partition_record* a, const partition_record* b) {
  return a->part_offset == b->part_offset && a->part_size == b->part_size;
}

// True when p goes before e in a list ordered by offset, size and (with force) boot_offset.
bool goes_before(const partition_record* p, const partition_record* e, int force) {
  if (p->part_offset != e->part_offset) return p->part_offset < e->part_offset;
  if (p->part_size != e->part_size) return p->part_size < e->part_size;
  // At the same place, without force, the new entry goes first, which makes the search in
  // partition_list_insert stop on the entry it may merge with. With force, equal boot offsets keep
  // their order of insertion.
  return force == 0 || p->boot_offset < e->boot_offset;
}

// Not symmetric: a new entry p of unknown content (0) matches whatever e contains, but a known p
// does not match an unknown e.
bool same_types(const partition_record* e, const partition_record* p) {
  return e->type_i386 == p->type_i386 && e->type_mac == p->type_mac && e->type_sun == p->type_sun &&
         e->type_xbox == p->type_xbox && (e->upart_type == p->upart_type || p->upart_type == 0);
}

}  // namespace

partition_list* partition_list_insert(partition_list* list, partition_record* partition, int force,
                                      int* already_listed) {
  *already_listed = 0;
  partition_list* previous = nullptr;
  partition_list* next = list;
  while (next != nullptr && !goes_before(partition, next->part, force)) {
    previous = next;
    next = next->next;
  }
  if (force == 0 && next != nullptr && same_place(next->part, partition) && same_types(next->part, partition)) {
    // A live entry keeps its status; a removed one is revived by the new find.
    if (next->part->status == STATUS_REMOVED) next->part->status = partition->status;
    *already_listed = 1;
    return list;
  }
  partition_list* node = new_partition_node(partition);
  node->prev = previous;
  node->next = next;
  if (next != nullptr) next->prev = node;
  if (previous == nullptr) return node;
  previous->next = node;
  return list;
}

// Consumes the list: its nodes are freed, and so are records merged into an equal one. Pointers to
// either are invalid afterwards.
partition_list* partition_list_sort(partition_list* list) {
  partition_list* sorted = nullptr;
  while (list != nullptr) {
    partition_list* node = list;
    list = list->next;
    int already_listed;
    sorted = partition_list_insert(sorted, node->part, 0, &already_listed);
    if (already_listed) engine_free(node->part);
    engine_free(node);
  }
  return sorted;
}

// Shares the records with the source, so free the result with partition_list_free_nodes. Force is
// on, so nothing is merged and the flag can be ignored.
partition_list* partition_list_sorted_copy(const partition_list* list) {
  partition_list* copy = nullptr;
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    if (node->part->status == STATUS_REMOVED) continue;
    int already_listed;
    copy = partition_list_insert(copy, node->part, 1, &already_listed);
  }
  return copy;
}

void partition_list_free(partition_list* list) {
  while (list != nullptr) {
    partition_list* next = list->next;
    engine_free(list->part);
    engine_free(list);
    list = next;
  }
}

partition_list* partition_list_free_nodes(partition_list* list) {
  while (list != nullptr) {
    partition_list* next = list->next;
    engine_free(list);
    list = next;
  }
  return nullptr;
}

// Compares neighbours, so the list must be sorted by offset.
int partition_list_overlaps(const partition_list* list) {
  for (const partition_list* a = list; a != nullptr && a->next != nullptr; a = a->next) {
    const partition_record* pa = a->part;
    const partition_record* pb = a->next->part;
    const u64 end = pa->part_offset + pa->part_size;
    if (end > pb->part_offset) return 1;  // the last byte of A is at or after B's start
    const bool a_live = pa->status == STATUS_PRIMARY || pa->status == STATUS_PRIMARY_BOOT ||
                        pa->status == STATUS_LOGICAL;
    // Past the test above, this can hold just for end equal to B's start: a logical partition
    // needs a gap before it, as its extended boot record precedes it.
    if (a_live && pb->status == STATUS_LOGICAL && end >= pb->part_offset) return 1;
  }
  return 0;
}

void copy_volume_label(const char* source, partition_record* partition, std::size_t length) {
  std::size_t i = 0;
  // The limit of 79 leaves the last of the 80 bytes for the terminator. The source need not be
  // terminated if length bounds it.
  while (i < length && i < 79 && source[i] != '\0') {
    partition->volume_label[i] = source[i];
    ++i;
  }
  while (i > 0 && partition->volume_label[i - 1] == ' ') --i;
  partition->volume_label[i] = '\0';
}
