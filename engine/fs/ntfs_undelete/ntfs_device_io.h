#pragma once
// The NTFS library reads a volume through a table of device operations; this one reads one
// partition of a disk_record. It never writes: the source of a recovery stays as it is.
#include <atomic>

#include "engine/disk/base/engine_types.h"
#include "engine/fs/ntfs_undelete/ntfs_library.h"

struct disk_record;
struct partition_record;

struct ntfs_device_target {
  disk_record* disk;
  const partition_record* partition;
  u64 position;  // bytes from the partition's start
  // While set, a read fails with EINTR once *stop is set, so that a mount gives up.
  const std::atomic<int>* stop;
  bool mounting;
};

extern ntfs_device_operations ntfs_device_quarnel_io_ops;
