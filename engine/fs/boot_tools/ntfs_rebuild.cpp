// rebuild_NTFS_BS: the search for the MFT's first record, the new boot sector built from what it
// found, and the loop that shows, lists through and writes it.
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/fs/listing/dir_command.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/undelete/directory_log.h"

namespace {

constexpr u32 ATTR_INDEX_ROOT = 0x90;
// The search hands is_mft_first_record up to this much of each sector's start, enough for the
// header and the first attributes of a record.
constexpr u32 QUALIFIER_BYTES = 1024;
// The search reads this much at a time: one read per sector made the scan take hours per TB.
constexpr u32 SEARCH_PIECE = 1024 * 1024;
// Bounds the pairs report_potential_partitions goes through: ten candidates make 45.
constexpr unsigned CANDIDATES_MAX = 10;

// A record that qualified but whose sector is no valid multiple of either cluster it names. The
// sector counts from the partition's start.
struct mft_candidate {
  u64 sector;
  u64 mft_cluster;
  u64 mirror_cluster;
};

// Both passes share one state. In expert mode the search goes on after a find, so the layout kept
// is that of the last one.
struct search_state {
  bool found = false;
  u32 sectors_per_cluster = 0;
  u32 record_size = 0;
  u64 mft_cluster = 0;
  u64 mirror_cluster = 0;
  std::vector<mft_candidate> candidates;
};

// Runs ntfs_find_mft for a qualifying sector; true when the search should end.
bool try_sector(disk_record* disk, const partition_record* partition, const u8* bytes, u64 sector, int verbose,
                int expert, search_state* state) {
  engine_log_info("mft at %lu, seq=%u, main=%u res=%d\n", static_cast<unsigned long>(sector),
                  static_cast<unsigned>(bytes[16]), static_cast<unsigned>(le32(bytes + 32)), 1);
  // The results go to locals first, so a sector that fails leaves an earlier find in the state
  // untouched.
  u64 mirror = 0;
  u64 mft = 0;
  u32 record = 0;
  u32 per_cluster = 0;
  const int result = ntfs_find_mft(&mirror, &record, disk, partition, sector, verbose, &per_cluster, &mft);
  if (result == MFT_FOUND) {
    engine_log_info("ntfs_find_mft: mft_lcn             %lu\n", static_cast<unsigned long>(mft));
    engine_log_info("ntfs_find_mft: mftmirr_lcn         %lu\n", static_cast<unsigned long>(mirror));
    state->found = true;
    state->sectors_per_cluster = per_cluster;
    state->record_size = record;
    state->mft_cluster = mft;
    state->mirror_cluster = mirror;
    // True ends the search at the first find, unless expert asks for the rest to be looked at too.
    return expert == 0;
  }
  if (result == MFT_NO_CLUSTER_SIZE && state->candidates.size() < CANDIDATES_MAX)
    state->candidates.push_back({sector, mft, mirror});
  return false;
}

// One pass over sectors [first, count) of the partition; true when it ended the search.
bool search_pass(disk_record* disk, const partition_record* partition, u64 first, u64 count, bool in_use_only,
                 int verbose, int expert, search_state* state) {
  const u32 ss = disk->sector_size;
  const u32 piece_sectors = SEARCH_PIECE > ss ? SEARCH_PIECE / ss : 1;
  // With 512-byte sectors the last sector of a piece needs the one after it for its full 1 KiB,
  // hence the extra bytes. They are read again as the start of the next piece.
  std::vector<u8> buffer(static_cast<std::size_t>(piece_sectors) * ss + QUALIFIER_BYTES);
  for (u64 start = first; start < count; start += piece_sectors) {
    const u64 sectors = count - start < piece_sectors ? count - start : piece_sectors;
    // Each sector's qualifier looks at up to 1 KiB, which may run past the piece.
    const u64 wanted = (count - start) * ss < buffer.size() ? (count - start) * ss : buffer.size();
    const u64 offset = partition->part_offset + start * ss;
    const bool whole = read_whole(disk, buffer.data(), static_cast<u32>(wanted), offset);
    for (u64 i = 0; i < sectors; ++i) {
      const u8* bytes = buffer.data() + i * ss;
      // At the end of the partition less than 1 KiB may be left. Passing the shorter length keeps
      // the qualifier's attribute walk inside the bytes read.
      u64 available = wanted - i * ss < QUALIFIER_BYTES ? wanted - i * ss : QUALIFIER_BYTES;
      u8 single[QUALIFIER_BYTES];
      if (!whole) {
        // A bad sector in the piece: the others are read one by one.
        if (!read_whole(disk, single, static_cast<u32>(available), offset + i * ss)) continue;
        bytes = single;
      }
      if (!is_mft_first_record(bytes, available, in_use_only)) continue;
      if (try_sector(disk, partition, bytes, start + i, verbose, expert, state)) return true;
    }
  }
  return false;
}

// Where a partition would start for candidates that are the MFT's and the mirror's copies of one
// record at the wrong distance from the partition start.
void report_potential_partitions(const disk_record* disk, const partition_record* partition,
                                 const std::vector<mft_candidate>& candidates) {
  const u32 ss = disk->sector_size;
  bool heading = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      const mft_candidate& a = candidates[i];
      const mft_candidate& b = candidates[j];
      // Copies of one record name the same two clusters. Equal MFT and mirror clusters are skipped
      // as well, since their distance, 0, is the divisor below.
      if (a.mft_cluster != b.mft_cluster || a.mirror_cluster != b.mirror_cluster || a.mft_cluster == a.mirror_cluster ||
          a.sector == b.sector)
        continue;
      // Two copies at sectors 130 and 180 naming clusters 100 and 50 are 50 sectors and 50
      // clusters apart, so a cluster has one sector. A distance that does not divide evenly fits
      // no cluster size.
      const u64 sector_distance = a.sector > b.sector ? a.sector - b.sector : b.sector - a.sector;
      const u64 low_cluster = a.mft_cluster < a.mirror_cluster ? a.mft_cluster : a.mirror_cluster;
      const u64 cluster_distance = (a.mft_cluster > a.mirror_cluster ? a.mft_cluster : a.mirror_cluster) - low_cluster;
      if (sector_distance % cluster_distance != 0) continue;
      const u64 cluster_sectors = sector_distance / cluster_distance;
      // The lower sector holds the copy at the lower cluster.
      const u64 low_sector = a.sector < b.sector ? a.sector : b.sector;
      // The lower copy lies cluster_sectors * low_cluster sectors into its volume. Going back that
      // far from its place on the disk gives the start: 130 - 50 = 80 for a partition at the
      // disk's start.
      u64 back = 0;
      u64 absolute = partition->part_offset / ss;
      if (!multiply_u64(cluster_sectors, low_cluster, &back) || !add_u64(absolute, low_sector, &absolute) ||
          back > absolute)
        continue;  // the partition would start before the disk
      // The move is made on a copy, so the partition being rebuilt keeps its own offset.
      partition_record moved;
      copy_partition_record(partition, &moved);
      if (!multiply_u64(absolute - back, ss, &moved.part_offset)) continue;
      if (!heading) engine_log_info("Potential partition:\n");
      heading = true;
      engine_log_partition(disk, &moved);
    }
  }
}

// The index block size of the root folder's record, or 4096 when it gives none NTFS can have.
u32 index_block_size(const u8* record, u32 record_size, int verbose) {
  const int value = ntfs_record_get_attr(record, ATTR_INDEX_ROOT, nullptr, record + record_size, verbose, nullptr);
  // The range test comes before the cast, so a negative or zero result never reaches
  // is_power_of_two. A value such as 3000 also falls back to 4096.
  return value >= 512 && value <= 65536 && is_power_of_two(static_cast<u64>(value)) ? static_cast<u32>(value) : 4096;
}

// Clusters per record as the boot sector holds them: a count of clusters, or minus log2 of a
// record smaller than a cluster.
u8 clusters_per_record(u32 record, u32 cluster) {
  // A 4096-byte record on 512-byte clusters gives 8. A 1024-byte record on 4 KiB clusters has its
  // lowest set bit at position 11, so 1 - 11 = -10 is stored as 0xF6. The size has to be a power
  // of two for this to hold.
  if (record >= cluster) return static_cast<u8>(record / cluster);
  return static_cast<u8>(1 - static_cast<int>(lowest_set_bit(record)));
}

void log_rebuilt_boot_pair(const u8* current, const u8* rebuilt) {
  engine_log_info("     Rebuild Boot sector           Boot sector\n");
  engine_log_hex_compare(rebuilt, current, 512);
}

}  // namespace

// Searches for the layout, checks it against the partition and hands it to
// create_ntfs_boot_sector. The result is 1 when the root folder's record cannot be read and 0
// otherwise, refusals included, so it does not tell whether a boot sector was built.
int rebuild_NTFS_BS(partition_record* partition, disk_record* disk, int verbose, int expert, const char** command) {
  engine_log_info("rebuild_NTFS_BS\n");
  const u32 ss = disk->sector_size;
  const u64 sectors = ss != 0 ? partition->part_size / ss : 0;
  search_state state;
  // The field holding the sector size has 16 bits, and the volume needs both boot sectors.
  if (ss < 512 || ss > 32768 || sectors < 2) {
    engine_log_error("Failed to rebuild NTFS boot sector.\n");
    return 0;
  }
  // The first pass starts 20 sectors before the middle: 4096 sectors give 2028. On a small
  // partition it starts at sector 1, because sector 0 is the boot sector.
  const u64 half = sectors / 2 > 20 ? sectors / 2 - 20 : 1;
  // The first pass takes records whose flags are exactly "in use". The second drops that condition
  // and covers the whole partition, and is skipped if the first ended the search.
  bool ended = search_pass(disk, partition, half, sectors, true, verbose, expert, &state);
  if (!ended && sectors > 1) search_pass(disk, partition, 1, sectors, false, verbose, expert, &state);
  // Reported before the refusal below, so a misplaced partition is still pointed out when no
  // layout was found.
  report_potential_partitions(disk, partition, state.candidates);

  u64 cluster_bytes = 0;
  u64 root = 0;
  u64 root_end = 0;
  // The root folder is record 5 of the MFT. With the MFT at cluster 4, 4 KiB clusters and 1 KiB
  // records it starts at 16384 + 5120 = 21504 and must end, at 22528, within the partition. The
  // multiplications are checked because the clusters come from raw disk bytes.
  if (!state.found || !multiply_u64(state.sectors_per_cluster, ss, &cluster_bytes) ||
      !multiply_u64(state.mft_cluster, cluster_bytes, &root) || !add_u64(root, 5ull * state.record_size, &root) ||
      !add_u64(root, state.record_size, &root_end) || root_end > partition->part_size) {
    // An MFT past the partition cannot be the partition's own.
    engine_log_error("Failed to rebuild NTFS boot sector.\n");
    return 0;
  }
  engine_log_info("ntfs_find_mft: sectors_per_cluster %u\n", state.sectors_per_cluster);
  engine_log_info("ntfs_find_mft: mft_lcn             %lu\n", static_cast<unsigned long>(state.mft_cluster));
  engine_log_info("ntfs_find_mft: mftmirr_lcn         %lu\n", static_cast<unsigned long>(state.mirror_cluster));
  engine_log_info("ntfs_find_mft: mft_record_size     %u\n", state.record_size);
  std::vector<u8> record(state.record_size);
  if (!read_whole(disk, record.data(), state.record_size, partition->part_offset + root)) {
    engine_log_info("%s", "NTFS Can't read \"root directory\" in MFT\n");
    return 1;
  }
  const u32 index_size = index_block_size(record.data(), state.record_size, verbose);
  engine_log_info("ntfs_find_mft: index_block_size    %u\n", index_size);
  // The cast loses nothing: at most 128 sectors of at most 32768 bytes make 4 MiB.
  create_ntfs_boot_sector(command, disk, partition, static_cast<u32>(cluster_bytes), state.mft_cluster,
                          state.mirror_cluster, state.record_size, index_size);
  return 0;
}

int create_ntfs_boot_sector(const char** command, disk_record* disk, partition_record* partition, u32 cluster_size,
                            u64 mft_cluster, u64 mirror_cluster, u32 record_size, u32 index_block_size) {
  const u32 ss = disk->sector_size;
  const u32 size = boot_sector_bytes(disk);
  std::vector<u8> current(size);
  if (!read_whole(disk, current.data(), size, partition->part_offset)) {
    engine_log_error("create_ntfs_boot_sector: Can't read boot sector.\n");
    // An unreadable boot sector counts as zeros, so the rebuild goes on from a blank one.
    std::memset(current.data(), 0, size);
  }
  if (cluster_size == 0 || ss == 0) {
    engine_log_info("%s", "NTFS Bad extrapolation.\n");
    return 1;
  }
  // Starting from the current bytes keeps whatever is not set below, such as the jump, the boot
  // code and the volume serial number.
  std::vector<u8> rebuilt = current;
  u8* b = rebuilt.data();
  std::memcpy(b + 3, "NTFS    ", 8);
  put_le16(b + 11, static_cast<u16>(ss));
  // The quotient must fit a byte; rebuild_NTFS_BS passes at most 128 sectors per cluster.
  b[13] = static_cast<u8>(cluster_size / ss);
  // Zero reserved sectors makes cluster 0 start at the partition's first sector, which is how
  // ntfs_find_mft counted when it divided the sector by the cluster.
  put_le16(b + 14, 0);
  std::memset(b + 16, 0, 5);
  b[21] = 0xF8;
  put_le16(b + 22, 0);
  put_le16(b + 24, static_cast<u16>(disk->geometry.sectors_per_track));
  put_le16(b + 26, static_cast<u16>(disk->geometry.heads));
  // The field has 32 bits, so it takes the low half of a larger start sector.
  put_le32(b + 28, static_cast<u32>(partition->part_offset / ss));
  put_le32(b + 32, 0);
  // One sector is left out for the backup boot sector. The partition must hold at least one
  // sector, or the subtraction would wrap around.
  put_le64(b + 40, partition->part_size / ss - 1);
  put_le64(b + 48, mft_cluster);
  put_le64(b + 56, mirror_cluster);
  b[64] = clusters_per_record(record_size, cluster_size);
  // The size is a single signed byte; the three bytes after it belong to the field and are
  // cleared.
  std::memset(b + 65, 0, 3);
  b[68] = clusters_per_record(index_block_size, cluster_size);
  std::memset(b + 69, 0, 3);
  put_le32(b + 80, 0);
  b[510] = 0x55;
  b[511] = 0xAA;
  if (std::memcmp(b, current.data(), 512) != 0) {
    engine_log_warning("             New / Current boot sector\n");
    log_ntfs_boot_fields(b, current.data());
    engine_log_warning("Extrapolated boot sector and current boot sector are different.\n");
  } else {
    engine_log_info("Extrapolated boot sector and current boot sector are identical.\n");
  }
  // Without a command the comparison in the log is all that happens, and nothing can be written.
  if (command != nullptr && *command != nullptr)
    confirm_new_ntfs_boot(command, partition, disk, current.data(), b, false);
  return 1;
}

void confirm_new_ntfs_boot(const char** command, partition_record* partition, disk_record* disk, const u8* current,
                           const u8* rebuilt, bool extrapolated) {
  const u32 size = boot_sector_bytes(disk);
  bool confirmed = false;
  // Takes words in any order and number until one is none of the three. Each round logs the fields
  // again, so the log shows what the next word acts on.
  for (;;) {
    if (std::memcmp(rebuilt, current, 512) != 0) {
      log_ntfs_boot_fields(rebuilt, current);
      if (extrapolated) engine_log_error("Warning: Extrapolated boot sector have incorrect values.\n");
    } else {
      log_ntfs_boot_sector(rebuilt);
    }
    if (take_command_word(command, "list")) {
      // Reads of the boot sector now give the rebuilt bytes from memory, so the listing tries out
      // the new layout before anything is on the disk. The redirection is removed straight
      // afterwards, as later reads must see the real sector.
      if (io_redir_add_redir(disk, partition->part_offset, size, 0, rebuilt) == 0) {
        dir_command(partition, command, disk, 0);
        io_redir_del_redir(disk, partition->part_offset);
      }
    } else if (take_command_word(command, "dump")) {
      log_rebuilt_boot_pair(current, rebuilt);
    } else if (take_command_word(command, "noconfirm")) {
      confirmed = true;
    } else {
      break;
    }
  }
  // The word write is taken even without a confirmation. Thus "noconfirm,write" writes, while
  // "write" alone and "write,noconfirm" do not, because the loop ends at write.
  if (!take_command_word(command, "write") || !confirmed) {
    engine_log_info("Don't write new NTFS boot sector and backup boot sector!\n");
    return;
  }
  engine_log_info("Write new boot!\n");
  partition->boot_offset = 0;
  // A failure is logged and the backup is still attempted, so one of the two may succeed alone.
  if (disk->write_at(disk, rebuilt, size, partition->part_offset) != static_cast<int>(size))
    engine_log_info("%s", "Write error: Can't write new NTFS boot sector\n");
  // The backup goes to the partition's last sector: for 2 MiB at the disk's start and 512-byte
  // sectors, byte 2096640.
  if (disk->write_at(disk, rebuilt, size, partition->part_offset + partition->part_size - disk->sector_size) !=
      static_cast<int>(size))
    engine_log_info("%s", "Write error: Can't write new NTFS backup boot sector\n");
  disk->flush(disk);
}

// The callers pass the rebuilt sector first, so the left column is the new value and the right one
// the current.
void log_ntfs_boot_fields(const u8* first, const u8* second) {
  // Adds back the backup's sector, which the field leaves out.
  const auto sectors = [](const u8* b) { return static_cast<unsigned long long>(le64(b + 40) + 1); };
  // Read as signed, so that 0xF6 prints as -10 and not as 246.
  const auto record = [](const u8* b, int at) { return static_cast<int>(static_cast<signed char>(b[at])); };
  engine_log_info("filesystem size           %llu %llu\n", sectors(first), sectors(second));
  engine_log_info("sectors_per_cluster       %u %u\n", ntfs_sectors_per_cluster(first), ntfs_sectors_per_cluster(second));
  engine_log_info("mft_lcn                   %lu %lu\n", static_cast<unsigned long>(le64(first + 48)),
                  static_cast<unsigned long>(le64(second + 48)));
  engine_log_info("mftmirr_lcn               %lu %lu\n", static_cast<unsigned long>(le64(first + 56)),
                  static_cast<unsigned long>(le64(second + 56)));
  engine_log_info("clusters_per_mft_record   %d %d\n", record(first, 64), record(second, 64));
  engine_log_info("clusters_per_index_record %d %d\n", record(first, 68), record(second, 68));
}
