#pragma once
// The table Humax video recorders keep in sector 0: four {sectors, first sector} pairs and a
// signature just after the first 512 bytes. The layout is not published; fields are read
// little-endian and the signature as the bytes 0xAA, 0x55.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_list;

constexpr u32 HUMAX_READ_SIZE = 1024;
constexpr u32 HUMAX_SIZE_OFFSET = 0x1C4;
constexpr u32 HUMAX_START_OFFSET = 0x1CC;
constexpr u32 HUMAX_ENTRY_STRIDE = 16;
constexpr u32 HUMAX_ENTRY_COUNT = 4;
constexpr u32 HUMAX_SIGNATURE_OFFSET = 512;

partition_list* read_table_humax(disk_record* disk, int verbose, int saveheader);
partition_list* init_part_order_humax(const disk_record* disk, partition_list* list);
int test_structure_humax(const partition_list* list);
