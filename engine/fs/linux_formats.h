#pragma once
// JFS, XFS, ReiserFS 3.x and 4, btrfs, cramfs, GFS2, Linux swap, LUKS, LVM and LVM2.
// Partition checks read at part_offset plus the format's displacement and answer 0 recognised,
// 1 not; tests answer the same and write only upart_type; builders fill a fresh record.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// JFS: superblock at 32768.
int probe_jfs(disk_record* disk, partition_record* partition, int verbose);
int verify_jfs_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
void describe_jfs_volume(partition_record* partition, const u8* buffer);
int recover_JFS(disk_record* disk, const u8* buffer, partition_record* partition, int verbose);

// XFS: superblock at 0.
int probe_xfs(disk_record* disk, partition_record* partition, int verbose);
int verify_xfs_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int describe_xfs_volume(partition_record* partition, const u8* buffer);
int recover_xfs(partition_record* partition, int dump, const u8* buffer, int verbose);

// ReiserFS: 4608 bytes at 65536 (the ReiserFS 4 format superblock is 4096 bytes in).
int probe_reiserfs(disk_record* disk, partition_record* partition, int verbose);
int verify_reiserfs3_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose,
                                int dump);
int verify_reiserfs4_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose,
                                int dump);
int describe_reiserfs3_volume(partition_record* partition, const u8* buffer);
void describe_reiserfs4_volume(partition_record* partition, const u8* buffer);
int recover_rfs(int verbose, disk_record* disk, const u8* buffer, partition_record* partition, int dump);

// btrfs: 4096 bytes at 65536.
int probe_btrfs(disk_record* disk, partition_record* partition, int verbose);
int verify_btrfs_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
void describe_btrfs_volume(partition_record* partition, const u8* buffer);
int recover_btrfs(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);

// cramfs: superblock at 512 (after a pad) or at 0.
int probe_cramfs(disk_record* disk, partition_record* partition, int verbose);
int verify_cramfs_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int describe_cramfs_volume(partition_record* partition, const u8* buffer);
int recover_cramfs(int dump, partition_record* partition, const u8* buffer, int verbose);

// GFS2: superblock at 65536.
int probe_gfs2(disk_record* disk, partition_record* partition, int verbose);
int verify_gfs2_superblock(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int build_gfs2_partition(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);

// Linux swap: 8192 bytes at 0.
int probe_linux_swap(disk_record* disk, partition_record* partition, int verbose);
int verify_swap_header(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
void describe_swap_volume(partition_record* partition, const u8* buffer);
int build_swap_partition(const u8* buffer, partition_record* partition);

// LUKS: header at 0. disk and partition may be null in the test.
int probe_luks(disk_record* disk, partition_record* partition, int verbose);
int verify_luks_header(disk_record* disk, const u8* buffer, partition_record* partition, int dump);
void describe_luks_volume(partition_record* partition, const u8* buffer);
int build_luks_partition(partition_record* partition, const u8* buffer, disk_record* disk, int verbose);

// LVM: 1024 bytes at 0. LVM2: label sector at 512.
int probe_lvm(disk_record* disk, partition_record* partition, int verbose);
int verify_lvm_header(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int build_lvm_partition(disk_record* disk, partition_record* partition, const u8* buffer, int verbose);
int probe_lvm2(disk_record* disk, partition_record* partition, int verbose);
int verify_lvm2_label(disk_record* disk, const u8* buffer, partition_record* partition, int verbose, int dump);
int build_lvm2_partition(int dump, const u8* buffer, disk_record* disk, partition_record* partition, int verbose);
