#pragma once
// UFS1 and UFS2 in either byte order, BSD disklabels, the System V release 4 file system and
// the ZFS boot block header. Results as for every recogniser: 0 recognised, 1 not.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// UFS: 2048 bytes at 8192 (the search also tries 65536 itself).
int probe_ufs(disk_record* disk, partition_record* partition, int verbose);
int verify_ufs_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose);
void describe_ufs_volume(partition_record* partition, const u8* buffer);
int recover_ufs(const u8* buffer, partition_record* partition, int verbose, int dump);

// BSD disklabel in sector 1; max_partitions 8 (FreeBSD) or 16 (OpenBSD).
int probe_bsd_label(disk_record* disk, partition_record* partition, int verbose, int max_partitions);
int verify_bsd_label(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump,
                     int max_partitions);
int build_bsd_partition(const u8* buffer, disk_record* disk, partition_record* partition, int verbose, int dump);

// SysV4: superblock at 512.
int probe_sysv4(disk_record* disk, partition_record* partition, int verbose);
int verify_sysv4_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose);
void describe_sysv4_volume(partition_record* partition, const u8* buffer);
int recover_sysv4(int verbose, disk_record* disk, const u8* buffer, partition_record* partition, int dump);

// ZFS: boot block header at 8192. disk and partition may be null in the test.
int probe_zfs(disk_record* disk, partition_record* partition);
int verify_zfs_boot_header(disk_record* disk, const u8* buffer, partition_record* partition, int dump);
void describe_zfs_volume(const u8* buffer, partition_record* partition);
int build_zfs_partition(const u8* buffer, partition_record* partition, int verbose);
