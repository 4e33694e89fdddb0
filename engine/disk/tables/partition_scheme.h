#pragma once
// A partition-table scheme: constant data naming the scheme and the operations the rest of the
// engine needs from it. An absent (null) operation means the scheme does not support it.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct disk_geometry;
struct partition_record;
struct partition_list;

struct partition_scheme {
  const char* name;
  const char* option_name;
  const char* status_legend;
  partition_list* (*read_table)(disk_record* disk, int verbose, int saveheader);
  int (*write_table)(disk_record* disk, const partition_list* list, int simulate, int verbose);
  partition_list* (*number_partitions)(const disk_record* disk, partition_list* list);
  void (*guess_geometry)(const u8* first_sector, int verbose, disk_geometry* geometry);
  int (*check_partition)(disk_record* disk, int verbose, partition_record* partition, int saveheader);
  int (*write_boot_code)(disk_record* disk);
  void (*previous_status)(const disk_record* disk, partition_record* partition);
  void (*next_status)(const disk_record* disk, partition_record* partition);
  int (*check_layout)(const partition_list* list);
  u32 (*get_type)(const partition_record* partition);
  int (*set_type)(partition_record* partition, u32 value);
  void (*prepare_layout)(disk_record* disk, partition_list* list, int verbose);
  int (*erase_table)(disk_record* disk);
  const char* (*type_name)(const partition_record* partition);
  int (*is_type_known)(const partition_record* partition);
};

// What a partition contains, as the file-system recognisers decide it.
enum upart_type : int {
  UP_UNK = 0,
  UP_BEOS = 1,
  UP_BTRFS = 2,
  UP_CRAMFS = 3,
  UP_EXFAT = 4,
  UP_EXT2 = 5,
  UP_EXT3 = 6,
  UP_EXT4 = 7,
  UP_EXTENDED = 8,
  UP_FAT12 = 9,
  UP_FAT16 = 10,
  UP_FAT32 = 11,
  UP_FATX = 12,
  UP_FREEBSD = 13,
  UP_GFS2 = 14,
  UP_HFS = 15,
  UP_HFSP = 16,
  UP_HFSX = 17,
  UP_HPFS = 18,
  UP_ISO = 19,
  UP_JFS = 20,
  UP_LINSWAP = 21,
  UP_LINSWAP2 = 22,
  UP_LINSWAP_8K = 23,
  UP_LINSWAP2_8K = 24,
  UP_LINSWAP2_8KBE = 25,
  UP_LUKS = 26,
  UP_LVM = 27,
  UP_LVM2 = 28,
  UP_MD = 29,
  UP_MD1 = 30,
  UP_NETWARE = 31,
  UP_NTFS = 32,
  UP_OPENBSD = 33,
  UP_OS2MB = 34,
  UP_RFS = 35,
  UP_RFS2 = 36,
  UP_RFS3 = 37,
  UP_RFS4 = 38,
  UP_SUN = 39,
  UP_SYSV4 = 40,
  UP_UFS = 41,
  UP_UFS2 = 42,
  UP_UFS_LE = 43,
  UP_UFS2_LE = 44,
  UP_VMFS = 45,
  UP_WBFS = 46,
  UP_XFS = 47,
  UP_XFS2 = 48,
  UP_XFS3 = 49,
  UP_XFS4 = 50,
  UP_ZFS = 51,
};

// Display name of a content kind, or null for 8 (extended) and 12 (FATX) and unknown values.
const char* upart_type_name(int value);
