// Finding the MFT's first record and what it tells about the volume's layout.
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr u32 ATTR_FILE_NAME = 0x30;
constexpr u32 ATTR_DATA = 0x80;
constexpr u32 RECORD_IN_USE = 0x0001;
constexpr u32 RECORD_HEADER_BYTES = 1024;

// The first cluster of the record's unnamed data, 0 when it has none that can be read.
u64 first_data_cluster(const u8* record, u32 record_size, int verbose) {
  const int lcn = ntfs_record_get_attr(record, ATTR_DATA, nullptr, record + record_size, verbose, nullptr);
  return lcn > 0 ? static_cast<u64>(lcn) : 0;
}

// Sectors per cluster when sector is cluster (the larger first, then the other) times a valid
// count; 0 when neither gives one.
u32 cluster_size_from(u64 sector, u64 first, u64 second) {
  const u64 clusters[2] = {first > second ? first : second, first > second ? second : first};
  for (const u64 cluster : clusters) {
    if (cluster == 0 || sector % cluster != 0) continue;
    const u64 quotient = sector / cluster;
    if (quotient <= 128 && is_power_of_two(quotient)) return static_cast<u32>(quotient);
  }
  return 0;
}

}  // namespace

unsigned lowest_set_bit(u64 value) {
  if (value == 0) return 0;
  unsigned position = 1;
  while ((value & 1) == 0) {
    value >>= 1;
    ++position;
  }
  return position;
}

bool is_mft_first_record(const u8* bytes, std::size_t size, bool in_use_only) {
  if (size < 48 || std::memcmp(bytes, "FILE", 4) != 0) return false;
  const u32 first = le16(bytes + 20);
  if (first % 8 != 0 || first < 42) return false;
  if (in_use_only && le16(bytes + 22) != RECORD_IN_USE) return false;
  return ntfs_record_get_attr(bytes, ATTR_FILE_NAME, nullptr, bytes + size, 0, "$MFT") == 1;
}

int ntfs_find_mft(u64* mirror_cluster, u32* record_size, disk_record* disk, const partition_record* partition,
                  u64 sector, int verbose, u32* sectors_per_cluster, u64* mft_cluster) {
  *sectors_per_cluster = 0;
  u64 offset = 0;
  if (!multiply_u64(sector, disk->sector_size, &offset) || !add_u64(offset, partition->part_offset, &offset)) {
    engine_log_info("NTFS: Can't read mft_sector\n");
    return MFT_READ_ERROR;
  }
  u8 header[RECORD_HEADER_BYTES];
  if (!read_whole(disk, header, sizeof header, offset)) {
    engine_log_info("NTFS: Can't read mft_sector\n");
    return MFT_READ_ERROR;
  }
  const u32 size = le32(header + 28);
  if (size == 0 && verbose > 0) engine_log_warning("read_mft_info failed: mft_record_size=0\n");
  // The record's own size places the next record and bounds the attribute walk: it must be one
  // NTFS can have, and both records must be read whole.
  if (size < NTFS_RECORD_MIN || size > NTFS_RECORD_MAX || !is_power_of_two(size)) {
    if (verbose < 0) engine_log_info("read_mft_info failed: bad record.\n");
    return MFT_NOT_A_START;
  }
  std::vector<u8> records(2 * static_cast<std::size_t>(size));
  if (!read_whole(disk, records.data(), 2 * size, offset)) {
    engine_log_info("NTFS: Can't read mft_sector\n");
    return MFT_READ_ERROR;
  }
  *record_size = size;
  *mft_cluster = first_data_cluster(records.data(), size, verbose);
  const u8* next = records.data() + size;
  if (std::memcmp(next, "FILE", 4) != 0) {
    if (verbose < 0) engine_log_info("read_mft_info failed: bad record.\n");
    return MFT_NOT_A_START;
  }
  *mirror_cluster = first_data_cluster(next, size, verbose);
  *sectors_per_cluster = cluster_size_from(sector, *mft_cluster, *mirror_cluster);
  if (*sectors_per_cluster != 0) return MFT_FOUND;
  if (verbose > 0) {
    engine_log_warning("read_mft_info failed\n");
    engine_log_warning("ntfs_find_mft: sectors_per_cluster invalid\n");
    engine_log_warning("ntfs_find_mft: mft_lcn             %lu\n", static_cast<unsigned long>(*mft_cluster));
    engine_log_warning("ntfs_find_mft: mftmirr_lcn         %lu\n", static_cast<unsigned long>(*mirror_cluster));
    engine_log_warning("ntfs_find_mft: mft_record_size     %u\n", size);
    engine_log_warning("\n");
  }
  return MFT_NO_CLUSTER_SIZE;
}
