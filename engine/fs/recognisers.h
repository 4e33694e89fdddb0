#pragma once
// Every file-system recogniser of the engine, and one table that runs each member's partition
// check through a single signature (for whole-disk probing, benchmarks and fuzzing).
//
// Contract of every member: a partition check reads the member's bytes at part_offset plus its
// displacement and answers 0 when it recognises them (writing upart_type and the description)
// and 1 when not; a test answers the same and writes only upart_type; a builder fills a fresh
// record for the partition search (size, boot-sector fields, type numbers, GUIDs). A short read
// is "not recognised". Nothing here writes to a disk except set_next_cluster.
//
// Which check a scheme calls for a partition:
//   upart_type 1 probe_befs, 2 probe_btrfs, 3 probe_cramfs, 4 probe_exfat, 9-11 check_FAT,
//   12 probe_fatx, 13 probe_bsd_label(.., 8), 14 probe_gfs2, 15 probe_hfs, 16-17 probe_hfsplus,
//   18 check_HPFS, 19 probe_iso9660, 20 probe_jfs, 21-25 probe_linux_swap, 26 probe_luks,
//   27 probe_lvm, 28 probe_lvm2, 29-30 check_MD, 31 probe_netware, 32 probe_ntfs,
//   33 probe_bsd_label(.., 16), 34 check_OS2MB, 35-38 probe_reiserfs, 40 probe_sysv4,
//   41-44 probe_ufs, 47-50 probe_xfs, 51 probe_zfs; ext2/3/4 have no check.
// Whole disks ("None" scheme): locate_md_superblock near the end, recognise_iso9660 on the
// descriptor at 32 KiB; the partition search calls the tests and builders of each family header.
#include <cstddef>

#include "engine/disk/base/engine_types.h"
#include "engine/fs/fat.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/md_raid.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/type_guids.h"
#include "engine/fs/unix_formats.h"

struct recogniser_member {
  const char* name;
  int first_type;  // the upart_type values the member can give
  int last_type;
  int (*check)(disk_record* disk, partition_record* partition, int verbose);
};

extern const recogniser_member recogniser_members[];
extern const std::size_t recogniser_member_count;

// The member whose types include upart_type, or null (ext2/3/4, unknown, extended, ...).
const recogniser_member* recogniser_for_type(int upart_type);
