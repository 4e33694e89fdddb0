#pragma once
// The probe groups a partition search runs at a candidate offset L (the working record's
// part_offset), and the finders of backup boot sectors. Each group looks for the identifying
// bytes of a few formats at a fixed distance from L and hands the first match to that format's
// builder, which fills the record. The whole-disk scheme runs the same groups at offset 0.
//
// Groups 0 to 2 look at the 8192 bytes at L, which the caller read (b); they answer 1 built, 0
// not. The others read through the search's reader and answer 1 built, 0 not, -1 short read.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;
class search_reader;

int search_type_0(const u8* b, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_1(const u8* b, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_2(const u8* b, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_8(search_reader& reader, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_16(search_reader& reader, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_64(search_reader& reader, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_128(search_reader& reader, disk_record* disk, partition_record* partition, int verbose, int dump);
int search_type_2048(search_reader& reader, disk_record* disk, partition_record* partition, int verbose, int dump);

// Backup finders: the sector (1024 bytes for HFS) at part_offset is taken as the backup copy and
// the volume is rebuilt from it, unless the disk shows that the sector is a volume's first one.
int find_ntfs_backup_boot(search_reader& reader, disk_record* disk, partition_record* partition, int verbose,
                          int dump);
int find_fat_backup_boot(search_reader& reader, disk_record* disk, partition_record* partition, int verbose,
                         int dump);
int find_exfat_backup_boot(search_reader& reader, disk_record* disk, partition_record* partition);
int find_hfs_backup_header(search_reader& reader, disk_record* disk, partition_record* partition, int verbose,
                           int dump);

constexpr u32 SEARCH_BLOCK_BYTES = 8192;  // what the walk reads at a location for groups 0 to 2
// The bytes from a location that the probe groups look at (group 2048 reads 1 KiB at 1 MiB), and
// those the backup finders look at.
constexpr u32 SEARCH_SPAN_BYTES = 1048576 + 1024;
constexpr u32 SEARCH_BACKUP_BYTES = 1024;
// The bytes from a location that search_signatures_possible looks at with probe_all (the last:
// the UFS magic of group 128); without it, the first SEARCH_BACKUP_BYTES.
constexpr u32 SEARCH_SIGNATURE_BYTES = 65536 + 1372 + 4;

// One pass over the places where the identifying bytes of every probe lie, for the bytes from a
// location on (SEARCH_SPAN_BYTES of them with probe_all, else SEARCH_BACKUP_BYTES): false when no
// probe group (probe_all) and no backup finder could recognise anything there, so that running
// them would find nothing. Each test is a necessary condition of the probe it stands for, and
// changes with it.
bool search_signatures_possible(const u8* at, bool probe_all);
