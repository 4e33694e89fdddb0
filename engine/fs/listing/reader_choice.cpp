/*
 * Picks the directory reader that opens a partition. The type recorded in the partition table is
 * tried first, then the file system type in upart_type, so a wrong or ambiguous table type does
 * not end the search. The first reader that opens the volume fills the caller's session.
 */
#include "engine/fs/listing/reader_choice.h"

#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fat.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/exfat_directory.h"
#include "engine/fs/undelete/fat_directory.h"

namespace {

constexpr int NO_READER = -2;

// Adapts the argument order and hands the reader the flag by which a running job is stopped.
int open_ntfs(dir_session* session, const partition_record* partition, disk_record* disk, int verbosity) {
  return open_ntfs_dir_session(session, disk, partition, verbosity, &undelete_stop_requested);
}

}  // namespace

int open_dir_session(dir_session* session, const partition_record* partition, disk_record* disk, int verbosity) {
  int result = NO_READER;
  if (partition_type_is_fat(partition)) {
    result = open_fat_dir_session(partition, session, disk, verbosity);
    // A failure falls through to the switch, where upart_type may name another reader.
    if (result == 0) return 0;
  } else if (partition->scheme == &scheme_i386 && (partition->type_i386 == 0x07 || partition->type_i386 == 0x17)) {
    // These type bytes hold NTFS or exFAT.
    result = open_ntfs(session, partition, disk, verbosity);
    // If NTFS declines, its result is replaced by that of the exFAT attempt.
    if (result == 0) return 0;
    result = open_exfat_dir_session(partition, session, disk, verbosity);
    if (result == 0) return 0;
  }
  switch (partition->upart_type) {
    case UP_EXFAT:
      return open_exfat_dir_session(partition, session, disk, verbosity);
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32:
      return open_fat_dir_session(partition, session, disk, verbosity);
    case UP_NTFS:
      return open_ntfs(session, partition, disk, verbosity);
    default:
      // Without a usable upart_type the last failed attempt decides the result; NO_READER remains
      // only if nothing was tried.
      return result;
  }
}
