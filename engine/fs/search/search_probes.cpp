/*
 * Recognises volumes by their identifying bytes and has the matching builder fill the working
 * partition record. A caller can first ask search_signatures_possible whether a location deserves
 * closer work, then run the groups and the backup finders, which all work on the one record passed
 * as p. The order of tests matters, because the first builder to succeed ends its group. FAT,
 * exFAT and NTFS boot sectors must also be confirmed against the disk, since the same bytes can be
 * a volume's first sector or its backup.
 */
#include "engine/fs/search/search_probes.h"

#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/fs/recognisers.h"
#include "engine/fs/search/boot_roles.h"
#include "engine/fs/search/search_reader.h"

namespace {

bool has_boot_signature(const u8* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }
bool text_at(const u8* b, unsigned offset, const char* text) {
  return std::memcmp(b + offset, text, std::strlen(text)) == 0;
}
// Accepts two magic values, each in either byte order, so volumes written on big-endian machines
// are found too. The caller must supply at least 1376 bytes, as the magic occupies bytes 1372 to
// 1375.
bool ufs_magic(const u8* b) {
  const u32 v = le32(b + 1372);
  const u32 w = be32(b + 1372);
  return v == 0x00011954 || v == 0x19540119 || w == 0x00011954 || w == 0x19540119;
}

// Prints the record's current part_offset in sectors, so the groups call it before a builder or
// place_md_member can move that offset.
void trace(int verbose, const char* format, const disk_record* disk, const partition_record* partition) {
  if (verbose > 2) engine_log_trace(format, static_cast<unsigned long>(partition->part_offset / disk->sector_size));
}

// Runs a builder whose result the disk must confirm; a refused reading leaves the record as it was.
template <typename Build, typename Confirm>
bool build_confirmed(partition_record* partition, Build build, Confirm confirm) {
  // Copied before build runs: confirm needs the filled record, and a refusal must undo that
  // filling so that the next format starts from the candidate again.
  const partition_record saved = *partition;
  if (!build()) return false;
  if (confirm()) return true;
  *partition = saved;
  return false;
}

// A Linux md member whose superblock lies `at` bytes into the candidate and records its own place
// `own` sectors into the member: the member starts at at - 512 own, never before the disk nor
// after the candidate.
bool place_md_member(partition_record* partition, u64 candidate, u64 at, u64 own) {
  // The first test also keeps the subtraction in the second from wrapping below zero. With
  // candidate 1048576, a superblock at 1052672 and own 8, the start is 1052672 - 4096 = 1048576
  // and is accepted; own 0 would put it 4096 bytes past the candidate and is refused.
  if (own > at / 512 || at - 512 * own > candidate) return false;
  partition->part_offset = at - 512 * own;
  return true;
}

// The 512 bytes at `at`: -1 unreadable, 0 without a boot signature, 1 copied into sector.
int boot_sector_at(search_reader& reader, u64 at, u8* sector) {
  const u8* b = reader.bytes(at, 512);
  if (b == nullptr) return -1;
  if (!has_boot_signature(b)) return 0;
  // Bytes from the reader are valid only until its next call, and the backup finders hand the same
  // reader to their confirmers, so the sector has to be copied out.
  std::memcpy(sector, b, 512);
  return 1;
}

// Plain byte tests, each gated by one byte that rules most sectors out: this runs at every sector
// of a disk, where a call per field would cost more than the test itself.
bool ufs_magic_at(const u8* b) {
  // Stored little-endian the two magics are 54 19 01 00 and 19 01 54 19, big-endian 00 01 19 54
  // and 19 54 01 19, so the second byte is 0x19, 0x01 or 0x54 in a match.
  if (b[1] != 0x19 && b[1] != 0x01 && b[1] != 0x54) return false;
  const u32 le = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  const u32 be = u32{b[3]} | u32{b[2]} << 8 | u32{b[1]} << 16 | u32{b[0]} << 24;
  return le == 0x00011954 || le == 0x19540119 || be == 0x00011954 || be == 0x19540119;
}

}  // namespace

// A true answer only sends the caller on to the real probes, but a false one skips them, so a
// signature added to a probe needs its test here as well. For instance, at[4100] is the low byte
// of the md version that search_type_8 reads at 4096 + 4.
bool search_signatures_possible(const u8* at, bool probe_all) {
  // The backup finders: FAT, exFAT and NTFS copies need a boot signature; HFS and HFS+ headers
  // 'BD' or a version of 4 or 5.
  if ((at[510] == 0x55 && at[511] == 0xAA) || (at[0] == 0x42 && at[1] == 0x44) ||
      ((at[3] == 4 || at[3] == 5) && at[2] == 0))
    return true;
  // Without probe_all the caller need supply only 1024 bytes, so nothing beyond them may be
  // indexed before this return.
  if (!probe_all) return false;
  // search_type_0: swap, LVM 'HM', NetWare, XFS, FATX, LUKS, md 1.x, cramfs (first bytes).
  // search_type_1, the sector at 512: BSD label, BeFS, cramfs, SysV4 (either order), LVM2.
  // search_type_2: HFS and HFS+ headers at 1024.
  // search_type_8 (md 1.x at 4096), 16 (UFS, ZFS at 8192), 64 (JFS at 32768), 128 (ReiserFS,
  // UFS, btrfs at 65536).
  return at[4086] == 'S' || at[8182] == 'S' || at[0] == 'H' || at[1] == 'N' || at[0] == 'X' || at[0] == 'F' ||
         at[0] == 'L' || at[4] == 1 || at[0] == 0x45 ||
         at[512] == 0x57 || at[544] == 0x31 || at[512] == 0x45 || at[1016] == 0x20 || at[1016] == 0xFD ||
         at[536] == 'L' ||
         (at[1024] == 0x42 && at[1025] == 0x44) || ((at[1027] == 4 || at[1027] == 5) && at[1026] == 0) ||
         at[4100] == 1 || ufs_magic_at(at + 8192 + 1372) || at[8192] == 0x0C || at[32768] == 'J' ||
         at[65536 + 52] == 'R' || at[65536] == 'R' || ufs_magic_at(at + 65536 + 1372) || at[65536 + 64] == '_';
}

int search_type_0(const u8* b, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_0 lba=%lu\n", disk, p);
  // Kept apart from the record because place_md_member rewrites part_offset, while the confirmers
  // need the place the sector was read from.
  const u64 at = p->part_offset;
  // The walk passes a b that lies in its own reader's memory. Confirming through a separate,
  // uncached reader leaves those bytes in place for the formats tried afterwards.
  search_reader confirm_reader(disk, false);
  // The mark starts ten bytes before the end of a swap page: 4096 - 10 and 8192 - 10 cover pages
  // of 4 KiB and 8 KiB.
  if ((text_at(b, 4086, "SWAP") || text_at(b, 8182, "SWAP")) && build_swap_partition(b, p) == 0) return 1;
  if (b[0] == 'H' && b[1] == 'M' && verify_lvm_header(disk, b, p, verbose, dump) == 0 &&
      build_lvm_partition(disk, p, b, verbose) == 0)
    return 1;
  if (has_boot_signature(b)) {
    if (build_confirmed(
            p, [&] { return recover_FAT(b, p, disk, verbose, dump, 0) == 0; },
            [&] { return fat_role_confirmed(confirm_reader, disk, b, at, p); }))
      return 1;
    if (build_confirmed(
            p, [&] { return build_exfat_partition(disk, b, p) == 0; },
            [&] { return exfat_role_confirmed(confirm_reader, disk, b, at, p); }))
      return 1;
    if (test_HPFS(disk, b, p, verbose) == 0 && build_hpfs_partition(p) == 0) return 1;
    if (test_OS2MB(disk, b, p, verbose, dump) == 0 && build_os2mb_partition(disk, p) == 0) return 1;
    // Verification is part of the build step here, so the disk is consulted only once both calls
    // have succeeded.
    if (build_confirmed(
            p,
            [&] {
              return verify_ntfs_boot_sector(disk, b, p, verbose, dump) == 0 &&
                     build_ntfs_partition(disk, b, p, verbose, 0) == 0;
            },
            [&] { return ntfs_role_confirmed(confirm_reader, disk, b, at, p); }))
      return 1;
  }
  if (text_at(b, 1, "Nw_PaRtItIoN") && build_netware_partition(p, b, disk) == 0) return 1;
  if (text_at(b, 0, "XFSB") && verify_xfs_superblock(disk, b, p, verbose, dump) == 0 &&
      recover_xfs(p, dump, b, verbose) == 0)
    return 1;
  if (text_at(b, 0, "FATX") && build_fatx_partition(p, b) == 0) return 1;
  if (text_at(b, 0, "LUKS\xBA\xBE") && verify_luks_header(disk, b, p, dump) == 0 &&
      build_luks_partition(p, b, disk, verbose) == 0)
    return 1;
  // The superblock is taken to lie at the candidate itself, so `at` is both arguments; a nonzero
  // own sector count moves the member's start back from there.
  if (le32(b + 4) == 1 && build_md_partition(disk, b, p, verbose, dump) == 0 &&
      place_md_member(p, at, at, le64(b + 144)))
    return 1;
  if (le32(b) == 0x28CD3D45 && verify_cramfs_superblock(disk, b, p, verbose, dump) == 0 &&
      recover_cramfs(dump, p, b, verbose) == 0)
    return 1;
  // Tried last, so a sector with a boot signature gets here only after the file systems above have
  // declined it. The match counts only if the type is still UP_UNK.
  if (has_boot_signature(b) && find_i386_logical(p, b, disk) == 0 && p->upart_type == UP_UNK) return 1;
  return 0;
}

int search_type_1(const u8* block, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_1 lba=%lu\n", disk, p);
  const u8* b = block + 512;
  // The label holds its magic at 0 and again at 132; requiring both keeps a chance match of four
  // bytes away from the builder.
  if (le32(b) == 0x82564557 && le32(b + 132) == 0x82564557 && build_bsd_partition(b, disk, p, verbose, dump) == 0)
    return 1;
  if (le32(b + 32) == 0x42465331 && verify_befs_superblock(p, disk, b, dump) == 0 && build_befs_partition(b, p) == 0)
    return 1;
  if (le32(b) == 0x28CD3D45 && verify_cramfs_superblock(disk, b, p, verbose, dump) == 0 &&
      recover_cramfs(dump, p, b, verbose) == 0)
    return 1;
  if ((le32(b + 504) == 0xFD187E20 || be32(b + 504) == 0xFD187E20) && recover_sysv4(verbose, disk, b, p, dump) == 0)
    return 1;
  if (text_at(b, 24, "LVM2 001") && build_lvm2_partition(dump, b, disk, p, verbose) == 0) return 1;
  return 0;
}

int search_type_2(const u8* block, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_2 lba=%lu\n", disk, p);
  const u8* b = block + 1024;
  if (be16(b) == 0x4244 && verify_hfs_mdb(disk, b, p, verbose, dump) == 0 &&
      build_hfs_partition(p, disk, b, verbose, 0) == 0)
    return 1;
  // Reached also when the HFS test matched but its verify or build failed. Only the version is
  // compared here; the rest is left to verify_hfsplus_header.
  const u16 version = be16(b + 2);
  if ((version == 4 || version == 5) && verify_hfsplus_header(p, disk, b, verbose, dump) == 0 &&
      build_hfsplus_partition(p, disk, b, verbose, 0) == 0)
    return 1;
  return 0;
}

int search_type_8(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_8 lba=%lu\n", disk, p);
  const u64 at = p->part_offset;
  const u8* b = reader.bytes(at + 4096, 4096);
  if (b == nullptr) return -1;
  if (le32(b + 4) != 1) return 0;
  const u64 own = le64(b + 144);
  if (build_md_partition(disk, b, p, verbose, dump) != 0) return 0;
  // A superblock that would place its member after the candidate or before the disk counts as no
  // match, even though the builder accepted it.
  return place_md_member(p, at, at + 4096, own) ? 1 : 0;
}

int search_type_16(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_16 lba=%lu\n", disk, p);
  // Three sectors are enough for both formats' marks: the UFS magic ends at byte 1376 and the ZFS
  // one is in the first eight bytes.
  const u8* b = reader.bytes(p->part_offset + 8192, 1536);
  if (b == nullptr) return -1;
  if (ufs_magic(b) && verify_ufs_superblock(disk, b, p, verbose) == 0 && recover_ufs(b, p, verbose, dump) == 0)
    return 1;
  if (le64(b) == 0x000002F5B007B10Cull && verify_zfs_boot_header(disk, b, p, dump) == 0 &&
      build_zfs_partition(b, p, verbose) == 0)
    return 1;
  return 0;
}

int search_type_64(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_64 lba=%lu\n", disk, p);
  // The read starts one sector ahead of the superblock, 32256 + 512 = 32768, so a failure in that
  // leading sector also answers -1.
  const u8* a = reader.bytes(p->part_offset + 32256, 1536);
  if (a == nullptr) return -1;
  const u8* b = a + 512;
  if (text_at(b, 0, "JFS1") && verify_jfs_superblock(disk, b, p, verbose, dump) == 0 &&
      recover_JFS(disk, b, p, verbose) == 0)
    return 1;
  return 0;
}

int search_type_128(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  trace(verbose, "search_type_128 lba=%lu\n", disk, p);
  // 64512 + 1024 = 65536 is where b starts, which leaves 5632 - 1024 = 4608 bytes for the
  // superblock.
  const u8* a = reader.bytes(p->part_offset + 64512, 5632);
  if (a == nullptr) return -1;
  const u8* b = a + 1024;
  // text_at compares strlen(text) bytes, here seven, so the zero that must follow the longer mark
  // is tested separately.
  if ((text_at(b, 52, "ReIs") || (text_at(b, 0, "ReIsEr4") && b[7] == 0)) && recover_rfs(verbose, disk, b, p, dump) == 0)
    return 1;
  if (ufs_magic(b) && verify_ufs_superblock(disk, b, p, verbose) == 0 && recover_ufs(b, p, verbose, dump) == 0)
    return 1;
  if (text_at(b, 64, "_BHRfS_M") && recover_btrfs(disk, b, p, verbose, dump) == 0) return 1;
  return 0;
}

// Recognises no format and only reports whether the bytes at 1 MiB can be read. The walk runs it
// as its last step, so its -1 is what remains when nothing matched, and at or past the device's
// end that stops the walk.
int search_type_2048(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int) {
  trace(verbose, "search_type_2048 lba=%lu\n", disk, p);
  return reader.bytes(p->part_offset + 1048576, 1024) != nullptr ? 0 : -1;
}

int find_ntfs_backup_boot(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  const u64 at = p->part_offset;
  u8 sector[512];
  const int read = boot_sector_at(reader, at, sector);
  if (read <= 0) return read;
  // The final 1 tells the builder that the sector is a backup copy, where search_type_0 passes 0.
  // Confirmation gets `at`, the sector's own place, whatever start the builder gave the record.
  return build_confirmed(
             p,
             [&] {
               return verify_ntfs_boot_sector(disk, sector, p, verbose, dump) == 0 &&
                      build_ntfs_partition(disk, sector, p, verbose, 1) == 0;
             },
             [&] { return ntfs_role_confirmed(reader, disk, sector, at, p); })
             ? 1
             : 0;
}

int find_fat_backup_boot(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  const u64 at = p->part_offset;
  u8 sector[512];
  const int read = boot_sector_at(reader, at, sector);
  if (read <= 0) return read;
  return build_confirmed(
             p, [&] { return recover_FAT(sector, p, disk, verbose, dump, 1) == 0; },
             [&] { return fat_role_confirmed(reader, disk, sector, at, p); })
             ? 1
             : 0;
}

// The exFAT builder takes no backup flag, so its call is the same as in search_type_0.
int find_exfat_backup_boot(search_reader& reader, disk_record* disk, partition_record* p) {
  const u64 at = p->part_offset;
  u8 sector[512];
  const int read = boot_sector_at(reader, at, sector);
  if (read <= 0) return read;
  return build_confirmed(
             p, [&] { return build_exfat_partition(disk, sector, p) == 0; },
             [&] { return exfat_role_confirmed(reader, disk, sector, at, p); })
             ? 1
             : 0;
}

// Uses b in place, without a copy, because nothing else reads through the reader before the last
// use. No confirm step follows the builder here.
int find_hfs_backup_header(search_reader& reader, disk_record* disk, partition_record* p, int verbose, int dump) {
  const u8* b = reader.bytes(p->part_offset, 1024);
  if (b == nullptr) return -1;
  const char* found = nullptr;
  const u16 version = be16(b + 2);
  // A block that starts with 0x4244 is judged as HFS only: unlike in search_type_2, a failed check
  // does not go on to the version test.
  if (be16(b) == 0x4244) {
    if (verify_hfs_mdb(disk, b, p, verbose, dump) == 0 && build_hfs_partition(p, disk, b, verbose, 1) == 0)
      found = "HFS found using backup sector!";
  } else if (version == 4 || version == 5) {
    if (verify_hfsplus_header(p, disk, b, verbose, dump) == 0 && build_hfsplus_partition(p, disk, b, verbose, 1) == 0)
      found = "HFS+ found using backup sector!";
  }
  if (found == nullptr) return 0;
  // The builder's text is replaced only after a success; clearing first and copying at most size -
  // 1 bytes keeps it zero-terminated.
  std::memset(p->info_text, 0, sizeof p->info_text);
  std::strncpy(p->info_text, found, sizeof p->info_text - 1);
  return 1;
}
