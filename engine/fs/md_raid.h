#pragma once
// Linux md RAID members: superblocks 0.90, 1.0, 1.1 and 1.2 in either byte order.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

constexpr u32 MD_MAGIC = 0xA92B4EFC;

enum md_byte_order : int { MD_LITTLE_ENDIAN = 0, MD_BIG_ENDIAN = 1 };

// Sector of the 0.90 superblock (last 64 KiB-aligned 64 KiB); false on a member under 64 KiB,
// which has no such place.
bool sector_of_090(u64 member_bytes, u64* sector);
// Partition check: 0 an md member (described), 1 not. Never moves or resizes the partition.
int check_MD(disk_record* disk, partition_record* partition, int verbose);
// Builder over a 4096-byte superblock: 0 built, 1 not an md superblock.
int build_md_partition(disk_record* disk, const u8* superblock, partition_record* partition, int verbose, int dump);
// Whole-disk search near the end of the disk (part_offset/part_size span it): 0 found, 1 not.
int locate_md_superblock(disk_record* disk, partition_record* partition, int verbose);
int verify_md_superblock(disk_record* disk, const u8* superblock, partition_record* partition, int dump, int order);
void describe_md_volume(const u8* superblock, partition_record* partition, int verbose, int order);
