#pragma once
// The NTFS root folder listed through the NTFS library, for the MFT check. Kept apart: the
// library's headers clash with the engine's byte-order helpers.
struct disk_record;
struct partition_record;

// Mounts the volume read-only and logs its root after heading when it holds entries. The number
// of entries, -1 when the volume cannot be opened, -2 without the NTFS library.
int log_ntfs_root_listing(disk_record* disk, const partition_record* partition, int verbose, const char* heading);
