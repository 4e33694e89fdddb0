#pragma once
// The NTFS reader behind a dir_session: the volume mounted read-only through the NTFS library
// over our own device table, its folders listed (named streams too) and files copied out.
// Every library call on a volume holds the volume's lock: the scan runs on the undelete
// thread, recoveries on the caller's.
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/disk/base/dir_session.h"
#include "engine/fs/ntfs_undelete/ntfs_device_io.h"

// A window of the volume's cluster bitmap, kept with the volume it was read from.
struct ntfs_bitmap_window {
  u64 first_byte = 0;
  std::vector<u8> bytes;  // empty until loaded
  std::vector<u8> known;  // 1 where a byte was read; unread bytes answer as the caller asks
};

// Clusters that a deleted record's runs name, with that record's last time stamp: the scan
// gathers them so that a recovery can tell clusters that a later deleted file took.
struct ntfs_cluster_claim {
  u64 first;
  u64 end;  // one past the last cluster
  u64 stamp;
  u64 record;
};

struct ntfs_session_private {
  file_entry_list* list = nullptr;
  ntfs_volume* volume = nullptr;
  ntfs_device_target* target = nullptr;
  ntfs_device* device = nullptr;
  dir_session* session = nullptr;
  std::recursive_mutex lock;
  ntfs_bitmap_window bitmap;
  std::vector<ntfs_cluster_claim> claims;  // sorted by first cluster once the scan ends
  std::vector<u64> claim_end_max;          // running maximum of claims' ends, for lookups
};

// 0 opened, -1 failed (errno from the library). The mount gives up when *stop is set.
int open_ntfs_dir_session(dir_session* session, disk_record* disk, const partition_record* partition, int verbosity,
                          const std::atomic<int>* stop);
int ntfs_dir(disk_record* disk, const partition_record* partition, dir_session* session, u32 directory,
             file_entry_list* list);
// 0 copied whole, 1 written but cut short, -1 inode not found, -3 stream not found (or
// encrypted), -4 local file not created.
int ntfs_copy(disk_record* disk, const partition_record* partition, dir_session* session, const file_entry* entry);
void close_ntfs_dir_session(dir_session* session);

ntfs_session_private* ntfs_private_of(const dir_session* session);

// One byte of the cluster bitmap (clusters 8 x byte to 8 x byte + 7); an unread byte answers
// 0xFF or 0 as unread_as_used says; -1 without a bitmap.
int ntfs_bitmap_byte(ntfs_session_private* volume, u64 byte, bool unread_as_used);
// Cluster bitmap by bytes: clusters in use among [first, first + count), clipped to the
// volume (clusters past it count as in use). Bytes that cannot be read count as unread_as_used
// says. -1 when the bitmap cannot be opened.
s64 ntfs_clusters_in_use(ntfs_session_private* volume, u64 first, u64 count, bool unread_as_used);
// 1 in use, 0 free, -1 the bitmap cannot be read.
int is_cluster_allocated(ntfs_session_private* volume, u64 cluster);
