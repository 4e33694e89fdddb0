#pragma once
// Makes a range of a disk read other bytes (another place of the same disk, or a copy in
// memory) without writing anything: used while a partition's boot sector is a backup copy.
#include "engine/disk/base/engine_types.h"

struct disk_record;

// 0 when installed, 1 when the range overlaps one already redirected.
int io_redir_add_redir(disk_record* disk, u64 origin, u32 size, u64 new_offset, const void* memory_copy);
// 0 when removed, 1 when the disk has no redirection at that origin.
int io_redir_del_redir(disk_record* disk, u64 origin);
