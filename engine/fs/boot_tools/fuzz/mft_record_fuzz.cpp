// libFuzzer target for the MFT record qualifier, ntfs_find_mft and the rebuild's search: the
// first byte picks the sector size (512 to 4096) and whether the search goes on after a find;
// the rest lies at sector 8 of a small volume.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  if (size < 1 || size > 256 * 1024) return 0;
  const u8 flags = data[0];
  const u32 sector_size = 512u << (flags & 3);
  const bool expert = (flags & 4) != 0;
  // An exact copy, so that a read one byte past the record is caught.
  const std::vector<u8> record(data + 1, data + size);
  (void)is_mft_first_record(record.data(), record.size(), (flags & 8) != 0);

  std::vector<u8> image(8 * static_cast<std::size_t>(sector_size) + record.size() + sector_size);
  for (std::size_t i = 0; i < record.size(); ++i) image[8 * sector_size + i] = record[i];
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, sector_size));
  partition_record partition{};
  partition.part_size = image.size() / sector_size * sector_size;
  u64 mirror = 0, mft = 0;
  u32 record_size = 0, per_cluster = 0;
  const int found = ntfs_find_mft(&mirror, &record_size, disk, &partition, 8, 1, &per_cluster, &mft);
  if (found < 0 || found > 3) __builtin_trap();
  if (found == MFT_FOUND && (per_cluster == 0 || per_cluster > 128 || record_size < NTFS_RECORD_MIN)) __builtin_trap();
  rebuild_NTFS_BS(&partition, disk, 0, expert ? 1 : 0, nullptr);
  if (!kvtest::memory_disk_state(disk).writes.empty()) __builtin_trap();
  return 0;
}
