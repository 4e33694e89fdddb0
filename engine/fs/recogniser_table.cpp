/*
 * Ties each content kind to the partition check that can recognise it. The probes differ in
 * argument order and in whether they take a verbosity, so small adapters bring the odd ones to the
 * table's single signature, while probes that already fit are entered directly. A lookup walks the
 * table from the top and returns the first member whose type range holds the requested number.
 */
#include <iterator>

#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/recognisers.h"

namespace {

// Shares probe_bsd_label with the OpenBSD adapter; only the last argument, 8 here and 16 there,
// tells the two apart.
int check_freebsd_label(disk_record* disk, partition_record* partition, int verbose) {
  return probe_bsd_label(disk, partition, verbose, 8);
}
int check_openbsd_label(disk_record* disk, partition_record* partition, int verbose) {
  return probe_bsd_label(disk, partition, verbose, 16);
}
// The unnamed int is the verbosity, which probe_zfs does not take.
int check_zfs(disk_record* disk, partition_record* partition, int) { return probe_zfs(disk, partition); }
int check_hfs(disk_record* disk, partition_record* partition, int verbose) {
  return probe_hfs(partition, disk, verbose);
}
int check_befs(disk_record* disk, partition_record* partition, int) { return probe_befs(partition, disk); }
int check_iso9660(disk_record* disk, partition_record* partition, int) { return probe_iso9660(disk, partition); }
int check_exfat(disk_record* disk, partition_record* partition, int) { return probe_exfat(disk, partition); }
int check_netware(disk_record* disk, partition_record* partition, int) { return probe_netware(disk, partition); }
int check_hpfs(disk_record* disk, partition_record* partition, int verbose) {
  return check_HPFS(partition, disk, verbose);
}
int check_fatx(disk_record* disk, partition_record* partition, int) { return probe_fatx(partition, disk); }
// check_OS2MB wants the verbosity first, so all three arguments change places.
int check_os2mb(disk_record* disk, partition_record* partition, int verbose) {
  return check_OS2MB(verbose, disk, partition);
}

}  // namespace

// Both ends of a range are inclusive. Ranges must not overlap, since the lookup stops at the first
// match and a later member would be hidden for the shared types.
const recogniser_member recogniser_members[] = {
    {"BeFS", UP_BEOS, UP_BEOS, check_befs},
    {"btrfs", UP_BTRFS, UP_BTRFS, probe_btrfs},
    {"cramfs", UP_CRAMFS, UP_CRAMFS, probe_cramfs},
    {"exFAT", UP_EXFAT, UP_EXFAT, check_exfat},
    {"FAT", UP_FAT12, UP_FAT32, check_FAT},
    {"FATX", UP_FATX, UP_FATX, check_fatx},
    {"FreeBSD disklabel", UP_FREEBSD, UP_FREEBSD, check_freebsd_label},
    {"GFS2", UP_GFS2, UP_GFS2, probe_gfs2},
    {"HFS", UP_HFS, UP_HFS, check_hfs},
    {"HFS+", UP_HFSP, UP_HFSX, probe_hfsplus},
    {"HPFS", UP_HPFS, UP_HPFS, check_hpfs},
    {"ISO 9660", UP_ISO, UP_ISO, check_iso9660},
    {"JFS", UP_JFS, UP_JFS, probe_jfs},
    {"Linux swap", UP_LINSWAP, UP_LINSWAP2_8KBE, probe_linux_swap},
    {"LUKS", UP_LUKS, UP_LUKS, probe_luks},
    {"LVM", UP_LVM, UP_LVM, probe_lvm},
    {"LVM2", UP_LVM2, UP_LVM2, probe_lvm2},
    {"Linux md RAID", UP_MD, UP_MD1, check_MD},
    {"NetWare", UP_NETWARE, UP_NETWARE, check_netware},
    {"NTFS", UP_NTFS, UP_NTFS, probe_ntfs},
    {"OpenBSD disklabel", UP_OPENBSD, UP_OPENBSD, check_openbsd_label},
    {"OS/2 boot manager", UP_OS2MB, UP_OS2MB, check_os2mb},
    {"ReiserFS", UP_RFS, UP_RFS4, probe_reiserfs},
    {"SysV4", UP_SYSV4, UP_SYSV4, probe_sysv4},
    {"UFS", UP_UFS, UP_UFS2_LE, probe_ufs},
    {"XFS", UP_XFS, UP_XFS4, probe_xfs},
    {"ZFS", UP_ZFS, UP_ZFS, check_zfs},
};
// Counted here because the header declares the array without a length, so other files cannot take
// its size.
const std::size_t recogniser_member_count = std::size(recogniser_members);

const recogniser_member* recogniser_for_type(int upart_type) {
  // Type 10 passes the single-type members above FAT and matches its range 9 to 11; 39 lies
  // between ReiserFS (35 to 38) and SysV4 (40) and ends as null.
  for (const recogniser_member& member : recogniser_members)
    if (upart_type >= member.first_type && upart_type <= member.last_type) return &member;
  return nullptr;
}
