#pragma once
// HFS, HFS+/HFSX, BeFS, ISO 9660, exFAT, NetWare, HPFS and FATX. Results as for every
// recogniser: 0 recognised, 1 not.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// HFS master directory block at 1024 (backup 1024 bytes before the end).
int probe_hfs(partition_record* partition, disk_record* disk, int verbose);
int verify_hfs_mdb(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
void describe_hfs_volume(const u8* buffer, partition_record* partition);
int build_hfs_partition(partition_record* partition, disk_record* disk, const u8* buffer, int verbose, int backup);

// HFS+ / HFSX volume header at 1024 (backup 1024 bytes before the end).
int probe_hfsplus(disk_record* disk, partition_record* partition, int verbose);
int verify_hfsplus_header(partition_record* partition, disk_record* disk, const u8* buffer, int verbose, int dump);
void describe_hfsplus_volume(partition_record* partition, const u8* buffer);
int build_hfsplus_partition(partition_record* partition, disk_record* disk, const u8* buffer, int verbose,
                            int backup);

// BeFS superblock at 512.
int probe_befs(partition_record* partition, disk_record* disk);
int verify_befs_superblock(partition_record* partition, disk_record* disk, const u8* buffer, int dump);
void describe_befs_volume(partition_record* partition, const u8* buffer);
int build_befs_partition(const u8* buffer, partition_record* partition);

// ISO 9660 primary volume descriptor at 32768; the buffer holds that descriptor (2048 bytes).
int probe_iso9660(disk_record* disk, partition_record* partition);
int verify_iso9660_descriptor(const u8* buffer, partition_record* partition);
void describe_iso9660_volume(const u8* buffer, partition_record* partition);
// Whole-disk recogniser of the "None" scheme: 0 recognised (size set when both copies agree), 1 not.
int recognise_iso9660(const u8* buffer, partition_record* partition);

// exFAT boot sector at 0 (backup boot region 12 sectors in).
int probe_exfat(disk_record* disk, partition_record* partition);
int verify_exfat_boot_sector(const u8* buffer, partition_record* partition);
void describe_exfat_volume(partition_record* partition);
int build_exfat_partition(disk_record* disk, const u8* buffer, partition_record* partition);
// Bytes in one cluster, or 0 when the boot sector's shifts are out of range (sector shift 9
// to 12, both shifts together at most 25): size buffers for exfat_load_cluster from this.
u32 exfat_cluster_bytes(const u8* boot);
// Byte offset of a cluster (from 2) inside the partition.
u64 exfat_cluster_offset(const u8* boot, u32 cluster);
// Reads one whole cluster (exfat_cluster_bytes) into buffer; the result of read_at, or -1
// without reading when the shifts are out of range or the cluster is below 2.
int exfat_load_cluster(disk_record* disk, const partition_record* partition, const u8* boot, void* buffer,
                       u32 cluster);

// NetWare partition sector at 0.
int probe_netware(disk_record* disk, partition_record* partition);
int verify_netware_header(const u8* buffer, partition_record* partition);
int build_netware_partition(partition_record* partition, const u8* buffer, disk_record* disk);

// HPFS boot sector at 0; the check replaces part_size by the boot sector's size.
int check_HPFS(partition_record* partition, disk_record* disk, int verbose);
int test_HPFS(disk_record* disk, const u8* buffer, partition_record* partition, int verbose);
int build_hpfs_partition(partition_record* partition);

// XBox FATX header at 0.
int probe_fatx(partition_record* partition, disk_record* disk);
int build_fatx_partition(partition_record* partition, const u8* buffer);
