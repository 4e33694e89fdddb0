#pragma once
// The PC partition table ("Intel" scheme): the MBR in sector 0 with four entries and the chain
// of extended boot records that holds the logical partitions.
#include "engine/disk/base/engine_types.h"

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
// The entry type of the MBR that shields a GUID partition table (alone, or in a hybrid MBR).
constexpr u32 PC_TYPE_GPT_PROTECTIVE = 0xEE;
// Whether sector 0 (at least 512 bytes) has the end mark and an entry of that type.
bool pc_sector_is_protective(const u8* sector);
// The same for the disk's sector 0; false when it cannot be read.
bool has_protective_mbr(disk_record* disk);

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

// Writing. The table writer refuses (1, nothing written, the reason shown as a table notice) a
// list it cannot write whole: empty, another scheme's partitions, statuses other than
// primary/logical/extended, entry numbers outside 1-4 or repeated, two bootables, unsorted or
// overlapping partitions, logicals outside the one extended partition, starts or lengths past
// 2^32 sectors, or a table sector that would land in a partition or outside its extended
// partition; and any list on a disk whose sector 0 shields a GUID partition table. Otherwise 0
// when every sector was written.
int write_table_i386(disk_record* disk, const partition_list* list, int simulate, int verbose);
// The same whatever sector 0 holds; with shield (the MBR beside a GUID partition table) a count of
// sectors past 2^32 - 1 is written as 2^32 - 1.
int write_pc_table(disk_record* disk, const partition_list* list, int simulate, int verbose, bool shield);
int write_mbr_i386(disk_record* disk, const partition_list* list, int simulate, int verbose);
int write_all_log_i386(disk_record* disk, const partition_list* list, int simulate, int verbose);
// One 16-byte entry: first sector relative to base, counts capped at 2^32-1, CHS fields from the
// disk's geometry (1023/heads-1/sectors past cylinder 1023).
void encode_entry_i386(const partition_record* partition, const disk_record* disk, u64 base, u8* entry);
void log_sector_differences(const u8* old_sector, const u8* new_sector);
// Puts the built-in boot code into sector 0, keeping the disk signature and the table; refuses
// (1) when sector 0 cannot be read.
int write_boot_code_i386(disk_record* disk);
// Clears the four MBR entries and the primary GPT header's signature.
int erase_table_i386(disk_record* disk);

// Display name of a PC type byte, or null.
const char* pc_type_name(u32 type);
