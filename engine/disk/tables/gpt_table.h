#pragma once
// Reading the GUID partition table: primary header at LBA 1, backup at the last LBA.
#include "engine/disk/base/engine_types.h"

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

// The table this engine writes: 128 entries of 128 bytes.
constexpr u32 GPT_ENTRY_COUNT = 128;
constexpr u32 GPT_ENTRY_BYTES = 128;

// One copy of the table, header and entry array, that passed every check of the reader.
struct gpt_copy {
  u8* header = nullptr;
  u8* array = nullptr;
  u32 entries = 0;
  u32 entry_size = 0;
  gpt_copy() = default;
  gpt_copy(const gpt_copy&) = delete;
  gpt_copy& operator=(const gpt_copy&) = delete;
  ~gpt_copy() { clear(); }
  void clear();
  const u8* entry(u32 index) const { return array + static_cast<u64>(index) * entry_size; }
};
// Reads and checks the header at lba and its entry array: false when a check fails, with the
// reason in the text buffer when report is set (a short read gives none).
bool read_gpt_copy(disk_record* disk, int verbose, u64 lba, bool report, gpt_copy* copy);
// The primary copy, else the backup at the last LBA; false when neither passes. Reports nothing.
bool read_gpt_either_copy(disk_record* disk, gpt_copy* copy);

partition_list* read_table_gpt(disk_record* disk, int verbose, int saveheader);
// The table whose header is at the given LBA, or null with the reason in the text buffer.
partition_list* read_gpt_at(disk_record* disk, int verbose, int saveheader, u64 lba);
// The 36 UTF-16LE units of a name field as bytes; units above 255 become '?'.
void gpt_name_to_text(const u8* name, char* text);
partition_list* number_partitions_gpt(const disk_record* disk, partition_list* list);
int check_part_gpt(disk_record* disk, int verbose, partition_record* partition, int saveheader);

// Writes the list as a GUID partition table (both copies) with a protective MBR, or a hybrid
// one when an HFS partition shares the disk with a Linux or NTFS one. Refuses (1, nothing
// written) an empty list, partitions of another scheme or not primary, entry numbers outside
// 1-128 or repeated, zero type GUIDs, overlaps, and entries outside the usable sectors (the
// reason shown as a table notice). The disk's GUID and the unique GUID of every partition that
// starts where an entry of the disk's readable table starts are kept; others are fresh. 0 when
// every structure, the MBR and the flush succeeded; with simulate, 0 after the checks.
int write_table_gpt(disk_record* disk, const partition_list* list, int simulate, int verbose);
// The first and last LBA that the table this engine writes leaves for partitions; false when the
// disk is too small for one.
bool gpt_usable_lbas(const disk_record* disk, u64* first, u64* last);
void encode_entry_gpt(u8* entry, const partition_record* partition, const disk_record* disk);
// At most 36 UTF-16LE units, one per byte of the text, and a 0 unit after a shorter text.
void text_to_gpt_name(const char* text, u8* name);
int write_protective_mbr(disk_record* disk, const partition_list* list);
