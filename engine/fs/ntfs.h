#pragma once
// NTFS: boot-sector test, partition check, builders (also from the backup boot sector in the
// volume's last sector), description with the volume name from the MFT, and the raw walk over
// the attributes of an MFT record. Nothing here uses the NTFS library.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// Partition check: 0 NTFS (described), 1 not.
int probe_ntfs(disk_record* disk, partition_record* partition, int verbose);
// Boot-sector test on 512 bytes: 0 NTFS (upart_type set), 1 not.
int verify_ntfs_boot_sector(disk_record* disk, const u8* boot, partition_record* partition, int verbose,
                            int dump);
// Builder for the search: 0 built, 1 refused. With backup > 0 the sector is the volume's last one,
// read at part_offset, and part_offset moves back to the volume's start.
int build_ntfs_partition(disk_record* disk, const u8* boot, partition_record* partition, int verbose,
                         int backup);
void describe_ntfs_volume(partition_record* partition, const u8* boot, disk_record* disk, int verbose);
// 1 name found (or the MFT could not be read), 0 not found, 2 a record or attribute was malformed.
int read_ntfs_volume_name(disk_record* disk, partition_record* partition, const u8* boot, int verbose);
// Sectors per cluster from the boot sector: 1 to 128, or 2^(256 - x) for a byte x of 0xF4 to
// 0xFF; 0 when the byte is no power of two or the cluster would exceed 2 MiB.
u32 ntfs_sectors_per_cluster(const u8* boot);
// The bytes of one MFT record (4 for 512 bytes to 65536 for 64 KiB); 0 when the boot sector's
// clusters-per-record field, sector size or cluster size gives no valid record size.
u32 ntfs_mft_record_size(const u8* boot);

// Attribute walk. end is one past the last readable byte. Results: 2 malformed, 0 end of the
// list or a bad data run, 1 (name found / volume name copied into out, at most 80 bytes), the
// index block size for an index root, the first LCN of a non-resident data attribute.
int ntfs_record_get_attr(const u8* record, u32 type, char* out, const u8* end, int verbose, const char* name);
int ntfs_get_attr(const u8* attribute, u32 wanted, char* out, const u8* end, int verbose, const char* name);

void log_ntfs_boot_sector(const u8* boot);
// 1 for an NTFS partition by upart_type, or by PC type 0x07 / 0x17 in the PC scheme.
int is_ntfs_partition(const partition_record* partition);
int is_ntfs_pc_type(const partition_record* partition);
