#pragma once
// Reading the GUID partition table: primary header at LBA 1, backup at the last LBA.
#include "engine/disk/helpers/engine_types.h"

struct disk_record;
struct partition_record;
struct partition_list;

// GPT header fields (byte offsets).
constexpr unsigned GPT_HDR_SIGNATURE = 0;
constexpr unsigned GPT_HDR_REVISION = 8;
constexpr unsigned GPT_HDR_SIZE = 12;
constexpr unsigned GPT_HDR_CRC = 16;
constexpr unsigned GPT_HDR_RESERVED = 20;
constexpr unsigned GPT_HDR_LBA_SELF = 24;
constexpr unsigned GPT_HDR_LBA_ALT = 32;
constexpr unsigned GPT_HDR_LBA_START = 40;
constexpr unsigned GPT_HDR_LBA_END = 48;
constexpr unsigned GPT_HDR_DISK_GUID = 56;
constexpr unsigned GPT_HDR_LBA_TABLE = 72;
constexpr unsigned GPT_HDR_ENTRIES = 80;
constexpr unsigned GPT_HDR_ENTRY_SIZE = 84;
constexpr unsigned GPT_HDR_TABLE_CRC = 88;
constexpr unsigned GPT_HDR_MIN_SIZE = 92;
constexpr u32 GPT_REVISION_1_0 = 0x00010000;

// Partition entry fields (byte offsets).
constexpr unsigned GPT_ENT_TYPE = 0;
constexpr unsigned GPT_ENT_UNIQUE = 16;
constexpr unsigned GPT_ENT_LBA_START = 32;
constexpr unsigned GPT_ENT_LBA_END = 40;
constexpr unsigned GPT_ENT_NAME = 56;
constexpr unsigned GPT_NAME_UNITS = 36;

partition_list* read_table_gpt(disk_record* disk, int verbose, int saveheader);
// The table whose header is at the given LBA, or null with the reason in the text buffer.
partition_list* read_gpt_at(disk_record* disk, int verbose, int saveheader, u64 lba);
// The 36 UTF-16LE units of a name field as bytes; units above 255 become '?'.
void gpt_name_to_text(const u8* name, char* text);
partition_list* number_partitions_gpt(const disk_record* disk, partition_list* list);
int check_part_gpt(disk_record* disk, int verbose, partition_record* partition, int saveheader);
