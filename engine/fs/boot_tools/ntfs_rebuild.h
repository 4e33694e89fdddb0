#pragma once
// A lost NTFS boot sector worked out again from the MFT: the search for the MFT's first record,
// the cluster size and positions it gives, the new sector and the command loop that writes it.
// Also the check of the MFT against its mirror.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// Record sizes NTFS uses: a power of two in this range.
constexpr u32 NTFS_RECORD_MIN = 256;
constexpr u32 NTFS_RECORD_MAX = 65536;

// Results of ntfs_find_mft.
constexpr int MFT_FOUND = 0;
constexpr int MFT_READ_ERROR = 1;
constexpr int MFT_NOT_A_START = 2;
constexpr int MFT_NO_CLUSTER_SIZE = 3;

// True when the bytes (the first size of them read at a sector) start the MFT's own record:
// "FILE", a sane first-attribute offset, the file name "$MFT"; with in_use_only the flags must
// be exactly "in use, not a folder".
bool is_mft_first_record(const u8* bytes, std::size_t size, bool in_use_only);

// Reads the two records at sector (from the partition start): the $MFT record gives the MFT
// cluster, the next one ($MFTMirr) the mirror cluster, and the sector's distance from the
// partition start gives the cluster size. The record size must be a power of two from 256 to
// 65536. Results above.
int ntfs_find_mft(u64* mirror_cluster, u32* record_size, disk_record* disk, const partition_record* partition,
                  u64 sector, int verbose, u32* sectors_per_cluster, u64* mft_cluster);

// 0, or 1 when the root folder's record cannot be read. Writes only after "noconfirm" and "write".
int rebuild_NTFS_BS(partition_record* partition, disk_record* disk, int verbose, int expert, const char** command);

// Builds the new sector from the found values, logs how it differs from the current one and,
// with a command text, hands both to confirm_new_ntfs_boot. Always 1.
int create_ntfs_boot_sector(const char** command, disk_record* disk, partition_record* partition, u32 cluster_size,
                            u64 mft_cluster, u64 mirror_cluster, u32 record_size, u32 index_block_size);
// The words "list", "dump", "noconfirm", then "write". Sectors hold boot_sector_bytes(disk).
void confirm_new_ntfs_boot(const char** command, partition_record* partition, disk_record* disk, const u8* current,
                           const u8* rebuilt, bool extrapolated);
void log_ntfs_boot_fields(const u8* first, const u8* second);

// 0 done, -1 not possible. Compares the MFT with its mirror and, when they differ, lists the
// root through each; writes nothing.
int repair_MFT(disk_record* disk, partition_record* partition, int verbose, int expert, const char** command);

// 1-based position of the lowest set bit; 0 for 0.
unsigned lowest_set_bit(u64 value);
