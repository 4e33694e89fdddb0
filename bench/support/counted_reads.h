#pragma once
// The bytes an engine step reads through a disk: the disk's read operation is wrapped so that
// every byte it gives is counted (one disk at a time).
#include "engine/disk/device/disk_record.h"

// Wraps the disk's reads and sets the count to 0.
void count_reads(disk_record* disk);
u64 counted_read_bytes();
void reset_counted_reads();
