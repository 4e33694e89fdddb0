#pragma once
// XBox console disks: no table, a "BRFR" signature at byte 0x600 and five FATX partitions at
// fixed offsets, each ending where the next begins.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
struct partition_list;

constexpr u32 XBOX_READ_SIZE = 2048;
constexpr u32 XBOX_SIGNATURE_OFFSET = 0x600;
constexpr u32 XBOX_PARTITION_COUNT = 5;
inline constexpr u64 xbox_partition_starts[XBOX_PARTITION_COUNT] = {0x80000, 0x2EE80000, 0x5DC80000, 0x8CA80000,
                                                                     0xABE80000};

partition_list* read_table_xbox(disk_record* disk, int verbose, int saveheader);
int check_part_xbox(disk_record* disk, int verbose, partition_record* partition, int saveheader);
