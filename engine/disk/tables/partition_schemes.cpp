/*
 * Names content kinds, chooses the partition-table scheme of a disk and holds small rules that
 * schemes share. Detection lets one scheme after another read the disk, using disk->scheme as
 * working state, and writes the final choice there once the attempts are over. The lists read on
 * the way serve as evidence and are freed, so a caller that wants the partitions has to read the
 * table again.
 */
#include "engine/disk/tables/partition_schemes.h"

#include <initializer_list>
#include <iterator>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/pc_table.h"

namespace {

struct upart_type_name_entry {
  int value;
  const char* name;
};

// Searched by value, so the order does not matter. Several swap kinds share a name, so a name
// cannot be turned back into one kind.
constexpr upart_type_name_entry upart_type_name_table[] = {
    {UP_BEOS, "BeFS"},
    {UP_BTRFS, "btrfs"},
    {UP_CRAMFS, "CramFS"},
    {UP_EXFAT, "exFAT"},
    {UP_EXT2, "ext2"},
    {UP_EXT3, "ext3"},
    {UP_EXT4, "ext4"},
    {UP_FAT12, "FAT12"},
    {UP_FAT16, "FAT16"},
    {UP_FAT32, "FAT32"},
    {UP_FREEBSD, "FreeBSD"},
    {UP_GFS2, "GFS2"},
    {UP_HFS, "HFS"},
    {UP_HFSP, "HFS+"},
    {UP_HFSX, "HFSX"},
    {UP_HPFS, "HPFS"},
    {UP_ISO, "ISO"},
    {UP_JFS, "JFS"},
    {UP_LINSWAP, "Linux SWAP"},
    {UP_LINSWAP2, "Linux SWAP 2"},
    {UP_LINSWAP_8K, "Linux SWAP"},
    {UP_LINSWAP2_8K, "Linux SWAP 2"},
    {UP_LINSWAP2_8KBE, "Linux SWAP 2"},
    {UP_LUKS, "Linux LUKS"},
    {UP_LVM, "Linux LVM"},
    {UP_LVM2, "Linux LVM2"},
    {UP_MD, "Linux md 0.9 RAID"},
    {UP_MD1, "Linux md 1.x RAID"},
    {UP_NETWARE, "Netware"},
    {UP_NTFS, "NTFS"},
    {UP_OPENBSD, "OpenBSD"},
    {UP_OS2MB, "OS2 Multiboot"},
    {UP_RFS, "ReiserFS 3.5"},
    {UP_RFS2, "ReiserFS 3.6"},
    {UP_RFS3, "ReiserFS 3.x"},
    {UP_RFS4, "ReiserFS 4"},
    {UP_SUN, "Sun"},
    {UP_SYSV4, "SysV 4"},
    {UP_UFS, "UFS"},
    {UP_UFS2, "UFS 2"},
    {UP_UFS_LE, "UFS - Little Endian"},
    {UP_UFS2_LE, "UFS 2 - Little Endian"},
    {UP_UNK, "Unknown"},
    {UP_VMFS, "VMFS"},
    {UP_WBFS, "WBFS"},
    {UP_XFS, "XFS"},
    {UP_XFS2, "XFS 2"},
    {UP_XFS3, "XFS 3"},
    {UP_XFS4, "XFS 4"},
    {UP_ZFS, "ZFS"},
};
// The enum runs from 0 to 51, which is 52 values; extended and FATX have no name, leaving 50.
static_assert(std::size(upart_type_name_table) == 50);

// Reads the disk's table with one scheme; the list, or null when the scheme finds none.
partition_list* try_scheme(disk_record* disk, const partition_scheme* scheme) {
  if (scheme->read_table == nullptr) return nullptr;
  // Set before the read because read_table receives just the disk and can learn the scheme from
  // it.
  disk->scheme = scheme;
  return scheme->read_table(disk, 0, 0);
}

}  // namespace

const char* upart_type_name(int value) {
  for (const auto& entry : upart_type_name_table)
    if (entry.value == value) return entry.name;
  return nullptr;
}

void autodetect_partition_scheme(disk_record* disk) {
  const partition_scheme* accepted = nullptr;
  // 1 << 41 is 2 TiB, the reach of a PC table's 32-bit sector numbers with 512-byte sectors: 2^32
  // * 512.
  const partition_scheme* fallback = disk->disk_size >= (u64{1} << 41) ? &scheme_gpt : &scheme_i386;
  partition_list* list = nullptr;
  {
    // Silences the attempts. The mask returns when this block ends, so the result lines below are
    // logged under the caller's mask.
    log_mask_scope quiet(0);
    list = try_scheme(disk, &scheme_none);
    // A list alone is not enough here: the whole-disk scheme wins if its first entry has
    // recognised content.
    if (list != nullptr && list->part->upart_type != UP_UNK) {
      accepted = &scheme_none;
    } else {
      partition_list_free(list);
      list = nullptr;
      if (has_protective_mbr(disk)) {
        // Sector 0 only shields a GUID partition table, which is read from its backup where the
        // primary is damaged; with neither copy readable the disk is still a GPT disk.
        fallback = &scheme_gpt;
        list = try_scheme(disk, &scheme_gpt);
        gpt_copy copy;
        if (list != nullptr || read_gpt_either_copy(disk, &copy)) accepted = &scheme_gpt;
      } else {
        // The order decides, since the first scheme that returns a list is taken.
        for (const partition_scheme* candidate : {&scheme_i386, &scheme_xbox, &scheme_gpt, &scheme_humax}) {
          list = try_scheme(disk, candidate);
          if (list != nullptr) {
            accepted = candidate;
            break;
          }
        }
      }
    }
  }
  partition_list_free(list);
  if (accepted != nullptr) {
    disk->scheme = accepted;
    disk->detected_scheme = accepted;
    engine_log_info("Partition table type (auto): %s\n", accepted->name);
    return;
  }
  // Null tells a default from a real detection; disk->scheme still holds the last scheme tried and
  // must be overwritten.
  disk->detected_scheme = nullptr;
  disk->scheme = fallback;
  engine_log_info("Partition table type default to %s\n", disk->scheme->name);
}

void toggle_primary_status(const disk_record*, partition_record* partition) {
  partition->status = partition->status == STATUS_REMOVED ? STATUS_PRIMARY : STATUS_REMOVED;
}

int start_not_cylinder_aligned(const disk_record* disk, const partition_record* partition) {
  // Without a geometry there are no cylinders to miss.
  if (disk->geometry.sectors_per_track == 0 || disk->geometry.heads == 0 || disk->sector_size == 0) return 0;
  const u64 lba = partition->part_offset / disk->sector_size;
  const u64 s = lba % disk->geometry.sectors_per_track;
  const u64 t = lba / disk->geometry.sectors_per_track;
  const u64 h = t % disk->geometry.heads;
  const u64 c = t / disk->geometry.heads;
  // The second case allows the first partition to start one track in: with 63 sectors per track,
  // LBA 63 gives c 0, h 1, s 0. With 255 heads, LBA 2048 gives h 32 and returns 1.
  if (h == 0 || (c == 0 && h == 1 && s == 0)) return 0;
  return 1;
}

int check_lba28_limit(const disk_record* disk) {
  if (disk->geometry.sectors_per_track != 0 && disk->geometry.heads != 0 &&
      0x0FFFFFFFu / disk->geometry.heads / disk->geometry.sectors_per_track == disk->geometry.cylinders) {
    engine_log_warning("LBA28 limitation\n");
    engine_log_flush();
  }
  // The warning is the whole effect; the result is 0 either way.
  return 0;
}
