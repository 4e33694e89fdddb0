#pragma once
// The long and short descriptions of a device or image, shared by both access layers.
struct disk_record;

// "Drive C: - ..." for names of the form \\.\C:, "Disk NAME - ..." for others.
const char* describe_device(disk_record* disk, bool read_only, bool allow_drive_letter);
const char* describe_device_short(disk_record* disk, bool read_only, bool allow_drive_letter);
