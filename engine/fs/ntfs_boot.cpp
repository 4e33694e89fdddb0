// NTFS boot sector: test, partition check, builders and description.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

// The largest cluster NTFS makes.
constexpr u64 MAX_CLUSTER_BYTES = 2 * 1024 * 1024;

u32 bytes_per_sector(const u8* b) { return le16(b + 11); }
// Leaves out the backup boot sector at the end of the volume, which is why sizes elsewhere use
// this count plus one.
u64 total_sectors(const u8* b) { return le64(b + 40); }

// (total sectors + 1) x bytes per sector: the volume with its trailing backup boot sector.
// False when that does not fit in 64 bits.
bool volume_bytes(const u8* b, u64* size) {
  u64 sectors = 0;
  // The product is formed only if the addition did not overflow. For example, 2047 sectors of 512
  // bytes give 2048 * 512, or 1 MiB.
  return add_u64(total_sectors(b), 1, &sectors) && multiply_u64(sectors, bytes_per_sector(b), size);
}

}  // namespace

u32 ntfs_sectors_per_cluster(const u8* b) {
  // A byte of 8 means 8 sectors, while 0xF8 (248) means 2^8 = 256 sectors, or 128 KiB with
  // 512-byte sectors. Values from 129 to 0xF3 have no meaning and become 0.
  const u32 field = b[13];
  // Clusters above 64 KiB need more than 128 sectors: the byte then holds 256 - log2(sectors).
  const u32 sectors = field <= 128 ? field : field >= 0xF4 ? u32{1} << (256 - field) : 0;
  if (!is_power_of_two(sectors) || static_cast<u64>(sectors) * bytes_per_sector(b) > MAX_CLUSTER_BYTES) return 0;
  return sectors;
}

// Layout errors and a volume larger than the partition are refusals; geometry and sector size
// mismatches only warn, since a disk may report another geometry than the one it was formatted
// with. upart_type is set at the very end, so a refusal leaves it alone.
int verify_ntfs_boot_sector(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  // The fields that must be zero are ones FAT fills in, such as reserved sectors, number of FATs
  // and root entries. Together with the NTFS name they keep FAT boot sectors out.
  if (b[510] != 0x55 || b[511] != 0xAA || le16(b + 14) != 0 || b[16] != 0 || le16(b + 17) != 0 ||
      le16(b + 19) != 0 || le16(b + 22) != 0 || le32(b + 32) != 0 || std::memcmp(b + 3, "NTFS", 4) != 0 ||
      total_sectors(b) == 0 || ntfs_sectors_per_cluster(b) == 0)
    return 1;
  if (verbose > 0 || dump != 0) log_found_at(disk, partition, "NTFS at %u/%u/%u\n");
  const u32 heads = le16(b + 26);
  const u32 sectors_per_track = le16(b + 24);
  const u32 sector_bytes = bytes_per_sector(b);
  if (heads != disk->geometry.heads) {
    text_buffer_add("Warning: number of heads/cylinder mismatches %u (NTFS) != %u (HD)\n", heads,
                    disk->geometry.heads);
    engine_log_warning("heads/cylinder %u (NTFS) != %u (HD)\n", heads, disk->geometry.heads);
  }
  if (sectors_per_track != disk->geometry.sectors_per_track) {
    text_buffer_add("Warning: number of sectors per track mismatches %u (NTFS) != %u (HD)\n", sectors_per_track,
                    disk->geometry.sectors_per_track);
    engine_log_warning("sect/track %u (NTFS) != %u (HD)\n", sectors_per_track, disk->geometry.sectors_per_track);
  }
  if (sector_bytes != disk->sector_size) {
    text_buffer_add("Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n", sector_bytes,
                    disk->sector_size);
    engine_log_warning("Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n", sector_bytes,
                       disk->sector_size);
  }
  // With a zero size there is nothing to compare the volume with, so the test is skipped.
  if (partition->part_size != 0) {
    // These two counts serve only the messages, as unsigned long has 32 bits on some platforms.
    // The decision compares 64-bit byte sizes.
    const unsigned long claimed = static_cast<unsigned long>(total_sectors(b) + 1);
    const unsigned long held = static_cast<unsigned long>(partition->part_size / disk->sector_size);
    u64 needed = 0;
    // A size that does not even fit in 64 bits is larger than any partition.
    if (!volume_bytes(b, &needed) || needed > partition->part_size) {
      text_buffer_add("Error: size boot_sector %lu > partition %lu\n", claimed, held);
      engine_log_error("Error: size boot_sector %lu > partition %lu\n", claimed, held);
      return 1;
    }
    // A volume smaller than its partition is accepted and merely logged.
    if (verbose > 0 && total_sectors(b) + 1 != partition->part_size / disk->sector_size)
      engine_log_info("Info: size boot_sector %lu, partition %lu\n", claimed, held);
  }
  partition->upart_type = UP_NTFS;
  return 0;
}

int probe_ntfs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset)) return 1;
  // The test comes before the description, which computes the cluster size and the MFT position
  // from the same fields.
  if (verify_ntfs_boot_sector(disk, buffer.data(), partition, verbose, 0) != 0) return 1;
  describe_ntfs_volume(partition, buffer.data(), disk, verbose);
  return 0;
}

// Does not check the signature or set upart_type; that is the work of verify_ntfs_boot_sector.
// Size and position come from the sector's own fields.
int build_ntfs_partition(disk_record* disk, const u8* b, partition_record* partition, int verbose, int backup) {
  if (verbose > 0) log_ntfs_boot_sector(b);
  u64 size = 0;
  if (!volume_bytes(b, &size)) return 1;
  partition->boot_origin_offset = 0;
  partition->boot_size = 512;
  if (backup > 0) {
    // The sector at hand is the volume's last one: the volume starts size - sector_size before it.
    if (partition->part_offset + disk->sector_size < size || size < disk->sector_size) {
      engine_log_warning("NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n",
                         static_cast<unsigned long long>(partition->part_offset),
                         static_cast<unsigned long long>(size), disk->sector_size);
      engine_log_warning("NTFS partition cannot be added (part_offset<part_size).\n");
      return 1;
    }
    if (verbose > 1)
      engine_log_info("NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n",
                      static_cast<unsigned long long>(partition->part_offset),
                      static_cast<unsigned long long>(size), disk->sector_size);
    // Example: a 1 MiB volume whose last sector is read at 2096640 moves back by 1048576 - 512 =
    // 1048064 and starts at 1048576.
    partition->part_offset -= size - disk->sector_size;
    // A nonzero boot_offset also makes describe_ntfs_volume report that the backup sector was
    // used.
    partition->boot_offset = size - disk->sector_size;
    if (verbose > 1)
      engine_log_info("part_offset=%llu\n", static_cast<unsigned long long>(partition->part_offset));
  }
  // A volume that would end past the disk's last byte is not a volume of this disk.
  u64 end = 0;
  // A disk_size of 0 switches off the end-of-disk test, but the sum must still fit in 64 bits.
  if (!add_u64(partition->part_offset, size, &end) || (disk->disk_size != 0 && end > disk->disk_size)) return 1;
  copy_guid(guid_basic_data, partition->type_guid);
  partition->part_size = size;
  partition->type_i386 = 0x07;
  // Must follow the move of part_offset, because the volume name is read from the MFT relative to
  // it.
  describe_ntfs_volume(partition, b, disk, verbose);
  return 0;
}

void describe_ntfs_volume(partition_record* partition, const u8* b, disk_record* disk, int verbose) {
  // Cleared first, so that a volume without a readable name ends up with an empty label.
  partition->volume_label[0] = '\0';
  partition->blocksize = bytes_per_sector(b) * ntfs_sectors_per_cluster(b);
  if (partition->boot_offset == 0)
    format_text(partition->info_text, sizeof partition->info_text, "NTFS, blocksize=%u", partition->blocksize);
  else
    format_text(partition->info_text, sizeof partition->info_text, "NTFS found using backup sector, blocksize=%u",
                partition->blocksize);
  // The result is ignored on purpose: a damaged MFT costs the label, not the recognition of the
  // volume.
  read_ntfs_volume_name(disk, partition, b, verbose);
}

void log_ntfs_boot_sector(const u8* b) {
  engine_log_info("filesystem size           %llu\n", static_cast<unsigned long long>(total_sectors(b) + 1));
  engine_log_info("sectors_per_cluster       %u\n", ntfs_sectors_per_cluster(b));
  // Logs the low 32 bits of the cluster number; read_ntfs_volume_name uses all 64.
  engine_log_info("mft_lcn                   %lu\n", static_cast<unsigned long>(le32(b + 48)));
  engine_log_info("mftmirr_lcn               %lu\n", static_cast<unsigned long>(le32(b + 56)));
  // Shown signed because a negative value is a power of two in bytes: 0xF6 prints as -10 and means
  // 1024 bytes.
  engine_log_info("clusters_per_mft_record   %d\n", static_cast<int>(static_cast<signed char>(b[64])));
  engine_log_info("clusters_per_index_record %d\n", static_cast<int>(static_cast<signed char>(b[68])));
}

int is_ntfs_pc_type(const partition_record* partition) {
  // The PC type counts only under the PC scheme. Type 0x07 is shared with other file systems such
  // as exFAT, so a match is a claim by the partition table, not proof of NTFS.
  return partition->scheme == &scheme_i386 && (partition->type_i386 == 0x07 || partition->type_i386 == 0x17);
}

int is_ntfs_partition(const partition_record* partition) {
  return is_ntfs_pc_type(partition) || partition->upart_type == UP_NTFS ? 1 : 0;
}
