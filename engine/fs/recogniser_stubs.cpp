// Refusing stand-ins, replaced member by member by the real recognisers.
#include "engine/fs/recognisers.h"

// Answers for recognisers that accept no input: none of the bodies here reads a parameter or
// writes through a pointer, so a record keeps the type, size and text its caller gave it. Checks,
// tests and builders return 1, which callers take as "not recognised", and the void describers do
// nothing. The parameter lists must match the headers exactly, because in C++ a different list
// defines a separate overload and leaves the declared function without a body. For the same reason
// a line here has to go when another definition with the same signature is linked in.
int check_MD(disk_record*, partition_record*, int) { return 1; }
int build_md_partition(disk_record*, const u8*, partition_record*, int, int) { return 1; }
// The caller's record stays as it was, so no offset or size may be taken from it after this 1.
int locate_md_superblock(disk_record*, partition_record*, int) { return 1; }
int verify_md_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
// A void describer has no result to refuse with; the empty body leaves the description in the
// record as the caller set it.
void describe_md_volume(const u8*, partition_record*, int, int) {}
int probe_jfs(disk_record*, partition_record*, int) { return 1; }
// Callers chain the pair as "test == 0 ? builder : 1", so a 0 here would send unrecognised bytes
// on to recover_JFS.
int verify_jfs_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
void describe_jfs_volume(partition_record*, const u8*) {}
int recover_JFS(disk_record*, const u8*, partition_record*, int) { return 1; }
int probe_xfs(disk_record*, partition_record*, int) { return 1; }
int verify_xfs_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
// Unlike describe_jfs_volume this returns an int, so the caller can see from the 1 that no
// description was written.
int describe_xfs_volume(partition_record*, const u8*) { return 1; }
int recover_xfs(partition_record*, int, const u8*, int) { return 1; }
int probe_reiserfs(disk_record*, partition_record*, int) { return 1; }
int verify_reiserfs3_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int verify_reiserfs4_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int describe_reiserfs3_volume(partition_record*, const u8*) { return 1; }
void describe_reiserfs4_volume(partition_record*, const u8*) {}
// The search may call this without a test before it, so the builder has to refuse by itself.
int recover_rfs(int, disk_record*, const u8*, partition_record*, int) { return 1; }
int probe_btrfs(disk_record*, partition_record*, int) { return 1; }
int verify_btrfs_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
void describe_btrfs_volume(partition_record*, const u8*) {}
int recover_btrfs(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int probe_cramfs(disk_record*, partition_record*, int) { return 1; }
// A caller compares the magic before it calls this, so even bytes with the right magic are refused
// here.
int verify_cramfs_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int describe_cramfs_volume(partition_record*, const u8*) { return 1; }
int recover_cramfs(int, partition_record*, const u8*, int) { return 1; }
int probe_gfs2(disk_record*, partition_record*, int) { return 1; }
int verify_gfs2_superblock(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int build_gfs2_partition(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int probe_linux_swap(disk_record*, partition_record*, int) { return 1; }
int verify_swap_header(disk_record*, const u8*, partition_record*, int, int) { return 1; }
void describe_swap_volume(partition_record*, const u8*) {}
// Takes no disk: a swap builder has only the header bytes and the record to work with.
int build_swap_partition(const u8*, partition_record*) { return 1; }
int probe_luks(disk_record*, partition_record*, int) { return 1; }
int verify_luks_header(disk_record*, const u8*, partition_record*, int) { return 1; }
void describe_luks_volume(partition_record*, const u8*) {}
int build_luks_partition(partition_record*, const u8*, disk_record*, int) { return 1; }
int probe_lvm(disk_record*, partition_record*, int) { return 1; }
int verify_lvm_header(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int build_lvm_partition(disk_record*, partition_record*, const u8*, int) { return 1; }
int probe_lvm2(disk_record*, partition_record*, int) { return 1; }
int verify_lvm2_label(disk_record*, const u8*, partition_record*, int, int) { return 1; }
int build_lvm2_partition(int, const u8*, disk_record*, partition_record*, int) { return 1; }
int probe_ufs(disk_record*, partition_record*, int) { return 1; }
int verify_ufs_superblock(disk_record*, const u8*, partition_record*, int) { return 1; }
void describe_ufs_volume(partition_record*, const u8*) {}
int recover_ufs(const u8*, partition_record*, int, int) { return 1; }
// The last argument is 8 for the FreeBSD member and 16 for the OpenBSD one; both get the same
// refusal.
int probe_bsd_label(disk_record*, partition_record*, int, int) { return 1; }
int verify_bsd_label(disk_record*, const u8*, partition_record*, int, int, int) { return 1; }
int build_bsd_partition(const u8*, disk_record*, partition_record*, int, int) { return 1; }
int probe_sysv4(disk_record*, partition_record*, int) { return 1; }
int verify_sysv4_superblock(disk_record*, const u8*, partition_record*, int) { return 1; }
void describe_sysv4_volume(partition_record*, const u8*) {}
int recover_sysv4(int, disk_record*, const u8*, partition_record*, int) { return 1; }
// Has no verbosity parameter, so it cannot stand in the member table directly; check_zfs there
// drops the argument.
int probe_zfs(disk_record*, partition_record*) { return 1; }
int verify_zfs_boot_header(disk_record*, const u8*, partition_record*, int) { return 1; }
void describe_zfs_volume(const u8*, partition_record*) {}
int build_zfs_partition(const u8*, partition_record*, int) { return 1; }
// The partition comes before the disk here, the reverse of probe_jfs. Swapping the two would
// define another overload, and check_hfs would no longer link against this one.
int probe_hfs(partition_record*, disk_record*, int) { return 1; }
int verify_hfs_mdb(disk_record*, const u8*, partition_record*, int, int) { return 1; }
void describe_hfs_volume(const u8*, partition_record*) {}
int build_hfs_partition(partition_record*, disk_record*, const u8*, int, int) { return 1; }
int probe_hfsplus(disk_record*, partition_record*, int) { return 1; }
int verify_hfsplus_header(partition_record*, disk_record*, const u8*, int, int) { return 1; }
void describe_hfsplus_volume(partition_record*, const u8*) {}
int build_hfsplus_partition(partition_record*, disk_record*, const u8*, int, int) { return 1; }
int probe_befs(partition_record*, disk_record*) { return 1; }
int verify_befs_superblock(partition_record*, disk_record*, const u8*, int) { return 1; }
void describe_befs_volume(partition_record*, const u8*) {}
int build_befs_partition(const u8*, partition_record*) { return 1; }
int probe_iso9660(disk_record*, partition_record*) { return 1; }
// Works on a descriptor the caller has already read, so there is no disk parameter and no read
// that could fail.
int verify_iso9660_descriptor(const u8*, partition_record*) { return 1; }
void describe_iso9660_volume(const u8*, partition_record*) {}
int recognise_iso9660(const u8*, partition_record*) { return 1; }
int probe_exfat(disk_record*, partition_record*) { return 1; }
int verify_exfat_boot_sector(const u8*, partition_record*) { return 1; }
void describe_exfat_volume(partition_record*) {}
int build_exfat_partition(disk_record*, const u8*, partition_record*) { return 1; }
// The result is a size, not a status: 1 would mean a one-byte cluster, so "no size" is 0. A caller
// must test for it before dividing.
u32 exfat_cluster_bytes(const u8*) { return 0; }
// Gives 0 for whichever cluster number is asked, so the result does not tell clusters apart.
u64 exfat_cluster_offset(const u8*, u32) { return 0; }
// Failure is -1 here, not the 1 used by the checks, so a caller that compares with 1 would miss
// it. The output buffer is left unwritten.
int exfat_load_cluster(disk_record*, const partition_record*, const u8*, void*, u32) { return -1; }
int probe_netware(disk_record*, partition_record*) { return 1; }
int verify_netware_header(const u8*, partition_record*) { return 1; }
int build_netware_partition(partition_record*, const u8*, disk_record*) { return 1; }
// Partition first, then disk; check_hpfs in the member table puts the arguments in this order.
int check_HPFS(partition_record*, disk_record*, int) { return 1; }
int test_HPFS(disk_record*, const u8*, partition_record*, int) { return 1; }
int build_hpfs_partition(partition_record*) { return 1; }
int probe_fatx(partition_record*, disk_record*) { return 1; }
int build_fatx_partition(partition_record*, const u8*) { return 1; }
