#pragma once
// A new FAT boot sector from the values the rebuild found, and the command loop that can dump
// it beside the current one, list the files through it, or write it.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// kind 9, 10 or 11. command: the caller's cursor in the command text (null: no text).
void create_fat_boot_sector(disk_record* disk, partition_record* partition, u32 reserved, int verbose,
                            u32 dir_entries, u32 root_cluster, u32 cluster_size, u32 fat_length, int kind, u32 fats,
                            const char** command);
// Commands "dump", "list", "noconfirm", "write"; any other word or the end of the text ends it.
// Writes only after "noconfirm" and only when the two buffers (3 sectors each) differ.
void rebuilt_boot_sector_menu(const char** command, partition_record* partition, disk_record* disk, int verbose,
                              int kind, const u8* current, const u8* rebuilt, bool warn);
// The FAT16 boot sector the rebuild starts from when the partition holds none (512 bytes).
void fat_boot_sector_template(u8* buffer);
void dump_rebuilt_boot_sector(const disk_record* disk, int kind, const u8* current, const u8* rebuilt);
