#pragma once
// Partitions typed in by position from a command text ("c,1,h,1,s,1,C,9,H,254,S,63,T,83") and
// type changes. Each add reads its tokens through the cursor, builds the partition, and inserts
// it with a status the scheme's layout accepts, or drops it when the tokens make no partition.
struct disk_record;
struct partition_list;
struct partition_record;

partition_list* add_partition_i386(disk_record* disk, partition_list* list, const char** cursor);
partition_list* add_partition_gpt(disk_record* disk, partition_list* list, const char** cursor);
partition_list* add_partition_humax(disk_record* disk, partition_list* list, const char** cursor);
partition_list* add_partition_xbox(disk_record* disk, partition_list* list, const char** cursor);
// Reads a hexadecimal type and gives it to the partition through its scheme (a GPT partition's
// content kind through the whole-disk scheme's operation).
void change_partition_type(disk_record* disk, const char** cursor, partition_record* partition);
