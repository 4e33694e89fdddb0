#pragma once
// One partition of a table or of a search, and the position-ordered list that holds them.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct partition_scheme;
struct disk_record;

enum partition_status : int {
  STATUS_REMOVED = 0,
  STATUS_PRIMARY = 1,
  STATUS_PRIMARY_BOOT = 2,
  STATUS_LOGICAL = 3,
  STATUS_EXT = 4,
  STATUS_EXT_NESTED = 5,
};

constexpr u32 ORDER_NONE = 255;

struct partition_record {
  char volume_label[80];
  char partition_name[80];
  char info_text[80];
  u64 part_offset;
  u64 part_size;
  u64 boot_origin_offset;
  u64 boot_offset;
  u32 boot_size;
  u32 blocksize;
  u8 unique_guid[16];
  u8 type_guid[16];
  u32 type_humax;
  u32 type_i386;
  u32 type_mac;
  u32 type_sun;
  u32 type_xbox;
  int upart_type;
  int status;
  u32 order;
  int error_code;
  const partition_scheme* scheme;
};

struct partition_list {
  partition_record* part;
  partition_list* prev;
  partition_list* next;
  int to_be_removed;
};

partition_record* create_partition_record(const partition_scheme* scheme);
void reset_partition_record(partition_record* partition, const partition_scheme* scheme);
void copy_partition_record(const partition_record* source, partition_record* destination);
void clear_guid(u8* guid);
void copy_guid(const u8* source, u8* destination);
partition_list* new_partition_node(partition_record* partition);
// Copies at most length characters of a label, without its trailing blanks.
void copy_volume_label(const char* source, partition_record* partition, std::size_t length);

// Inserts by offset, then size (then boot_offset with force). Without force an equal entry
// with the same types is not duplicated: already_listed is set and the caller keeps the record.
partition_list* partition_list_insert(partition_list* list, partition_record* partition, int force,
                                      int* already_listed);
partition_list* partition_list_sort(partition_list* list);
partition_list* partition_list_sorted_copy(const partition_list* list);
void partition_list_free(partition_list* list);
partition_list* partition_list_free_nodes(partition_list* list);
int partition_list_overlaps(const partition_list* list);

#if KV_I686_ABI
static_assert(offsetof(partition_record, part_offset) == 240);
static_assert(offsetof(partition_record, boot_size) == 272);
static_assert(offsetof(partition_record, unique_guid) == 280);
static_assert(offsetof(partition_record, type_humax) == 312);
static_assert(offsetof(partition_record, upart_type) == 332);
static_assert(offsetof(partition_record, scheme) == 348);
static_assert(sizeof(partition_record) == 352);
static_assert(sizeof(partition_list) == 16);
#endif
