/*
 * Looks at two system tables of an NTFS volume before it is mounted and refuses the mount if
 * either claims an absurd size. The boot sector gives the MFT's place and record size, the two
 * records are read straight from the disk, and the size of their unnamed data is compared with a
 * limit. Whatever cannot be read or parsed counts as fitting, so the decision is then left to the
 * mount.
 */
#include "engine/fs/ntfs_undelete/ntfs_mount_limits.h"

#include <cerrno>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/ntfs_undelete/ntfs_device_io.h"
#include "ondisk/mft_record.h"

namespace {

constexpr u64 ATTRDEF_RECORD = 4;
constexpr u64 UPCASE_RECORD = 10;
constexpr u32 BOOT_BYTES = 512;

// The size of the record's unnamed $DATA, or 0 when it cannot be told.
u64 data_size(std::vector<u8>& bytes) {
  // On disk the last two bytes of each sector of a record are replaced by a check value. This puts
  // the real bytes back in place, so it must run before any parsing.
  if (ntfs_mst_post_read_fixup(reinterpret_cast<NTFS_RECORD*>(bytes.data()), static_cast<u32>(bytes.size())) != 0)
    return 0;
  const mft::record record{bytes.data(), static_cast<uint32_t>(bytes.size())};
  if (!record.has_header() || record.signature() != mft::kFileSignature) return 0;
  mft::attribute_cursor cursor(record);
  mft::attribute a;
  while (cursor.next(&a) == mft::attribute_step::attribute) {
    if (a.type != mft::kData || a.name_length != 0) continue;
    if (!a.non_resident) {
      mft::byte_range value;
      return mft::resident_value(a, &value) ? value.size : 0;
    }
    mft::nonresident_fields fields;
    return mft::read_nonresident(a, &fields) ? fields.data_size : 0;
  }
  return 0;
}

}  // namespace

bool ntfs_mount_sizes_fit(ntfs_device_target* target) {
  disk_record* disk = target->disk;
  const u64 start = target->partition->part_offset;
  u8 boot[BOOT_BYTES];
  if (!read_whole(disk, boot, BOOT_BYTES, start)) return true;
  const u32 record_size = ntfs_mft_record_size(boot);
  const u64 cluster_bytes = static_cast<u64>(ntfs_sectors_per_cluster(boot)) * mft::get_u16(boot + 11);
  const u64 mft_cluster = mft::get_u64(boot + 48);
  // The division bounds the MFT cluster without a product that could overflow; afterwards
  // mft_cluster * cluster_bytes is at most the partition's size.
  if (record_size == 0 || cluster_bytes == 0 || mft_cluster > target->partition->part_size / cluster_bytes)
    return true;
  const struct {
    u64 record;
    u64 limit;
    const char* name;
  } tables[] = {{UPCASE_RECORD, NTFS_UPCASE_MAX_BYTES, "$UpCase"}, {ATTRDEF_RECORD, NTFS_ATTRDEF_MAX_BYTES, "$AttrDef"}};
  std::vector<u8> bytes(record_size);
  for (const auto& table : tables) {
    if (!read_whole(disk, bytes.data(), record_size, start + mft_cluster * cluster_bytes + table.record * record_size))
      continue;
    const u64 size = data_size(bytes);
    if (size > table.limit) {
      engine_log_error("NTFS: %s of %llu bytes is larger than any NTFS volume has\n", table.name,
                       static_cast<unsigned long long>(size));
      errno = EINVAL;
      return false;
    }
  }
  return true;
}
