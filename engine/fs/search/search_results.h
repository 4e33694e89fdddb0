#pragma once
// What the walk and its end passes do with a partition a probe built.
// Whether the disk's scheme can give a found partition a type. The Humax scheme has no such
// operation: there a partition is known when a recogniser named its content.
struct disk_record;
struct partition_record;

bool search_type_known(const disk_record* disk, const partition_record* partition);
// Logs a found partition: its description, info and size texts, at the level given.
void log_found_partition(disk_record* disk, const partition_record* partition, unsigned level);
