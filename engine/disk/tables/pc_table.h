#pragma once
// The PC partition table ("Intel" scheme): the MBR in sector 0 with four entries and the chain
// of extended boot records that holds the logical partitions.
#include "engine/disk/helpers/engine_types.h"

struct disk_record;
struct disk_geometry;
struct partition_record;
struct partition_list;

// MBR and EBR layout.
constexpr unsigned PC_TABLE_OFFSET = 0x1BE;
constexpr unsigned PC_ENTRY_SIZE = 16;
constexpr unsigned PC_ENTRY_COUNT = 4;
constexpr unsigned PC_ENDMARK_OFFSET = 0x1FE;
constexpr unsigned PC_EBR_SIZE = 512;

// Entry fields.
constexpr unsigned PC_ENT_BOOT = 0;
constexpr unsigned PC_ENT_START_HEAD = 1;
constexpr unsigned PC_ENT_START_SECTOR = 2;
constexpr unsigned PC_ENT_START_CYL = 3;
constexpr unsigned PC_ENT_TYPE = 4;
constexpr unsigned PC_ENT_END_HEAD = 5;
constexpr unsigned PC_ENT_END_SECTOR = 6;
constexpr unsigned PC_ENT_END_CYL = 7;
constexpr unsigned PC_ENT_FIRST = 8;
constexpr unsigned PC_ENT_COUNT = 12;

// Logical partitions are numbered from 5; the chain walk stops before number 30.
constexpr u32 PC_FIRST_LOGICAL = 5;
constexpr u32 PC_LOGICAL_LIMIT = 30;

inline const u8* pc_entry(const u8* sector, unsigned index) {
  return sector + PC_TABLE_OFFSET + index * PC_ENTRY_SIZE;
}
inline bool pc_has_endmark(const u8* sector) {
  return sector[PC_ENDMARK_OFFSET] == 0x55 && sector[PC_ENDMARK_OFFSET + 1] == 0xAA;
}
inline bool pc_is_extended_type(u32 type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Reading.
partition_list* read_table_i386(disk_record* disk, int verbose, int saveheader);
int get_geometry_from_i386mbr(const u8* sector, int verbose, disk_geometry* geometry);
int decode_entry_i386(const u8* entry, partition_record* partition, disk_record* disk, u64 base, int status,
                      u32 order, int verbose, int saveheader);
const char* errmsg_i386_entry2partition(int code);
void test_MBR_data(const partition_list* list);
int report_space_conflicts(const disk_record* disk, const partition_list* list);
partition_list* test_logical(disk_record* disk, partition_list* list, int verbose, int saveheader);
int find_i386_logical(partition_record* partition, const u8* sector, disk_record* disk);
void log_entry_i386(const u8* entry);

// Checks, layout and numbering.
int check_part_i386(disk_record* disk, int verbose, partition_record* partition, int saveheader);
int test_structure_i386(const partition_list* list);
void prepare_layout_i386(disk_record* disk, partition_list* list, int verbose);
partition_list* init_part_order_i386(const disk_record* disk, partition_list* list);

// Display name of a PC type byte, or null.
const char* pc_type_name(u32 type);
