#pragma once
// Log lines that describe a partition or a whole partition list.
struct disk_record;
struct partition_record;
struct partition_list;

void engine_log_partition(const disk_record* disk, const partition_record* partition);
void engine_log_partition_list(const disk_record* disk, const partition_list* list);
