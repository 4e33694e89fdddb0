#pragma once
// The scheme a disk opened from a device or image file starts with: None, read from the disk's
// own first sector. (Windows drives start with the PC scheme, which their lists' users set.)
struct disk_record;

disk_record* file_test_availability(const char* name, int verbose, int flags);
