/*
 * Copies files back from the directory clusters of an old FAT volume. fat_unformat has
 * find_fat_cluster_size derive the cluster size and the place of cluster 2, trims and aligns the
 * scan ranges to them, and starts fat_unformat_aux. That walks cluster by cluster and gives each
 * folder start to fat_unformat_directory, which checks the entries and calls fat_copy_file for the
 * plausible files. The range list is shared by these steps: folders and copied files are taken out
 * of it, while the walk itself goes by offsets fixed beforehand.
 */
#include "engine/carve/fat_unformat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/fat_repair/cluster_size_finder.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_name.h"
#include "engine/fs/undelete/local_output.h"

namespace {

constexpr u32 BUFFER_BYTES = 4194304;
// The cluster size is still unknown during the search, so folder starts are looked for every 512
// bytes.
constexpr u32 STEP = 512;
constexpr u32 COPY_PIECE = 1 << 20;
constexpr u8 DIRECTORY = 0x10;

// Reads count bytes at offset; the bytes the disk did not give are zeros.
void read_zero_filled(disk_record* disk, u8* buffer, u32 count, u64 offset) {
  // A failed read returns no positive count and leaves a buffer of zeros, so stale bytes from the
  // previous load cannot be taken for a folder.
  const int got = disk->read_at(disk, buffer, count, offset);
  const u32 kept = got > 0 ? static_cast<u32>(got) : 0;
  if (kept < count) std::memset(buffer + kept, 0, count - kept);
}

// Output folder "recup" with number 1 gives "recup.1".
std::string volume_folder(const unformat_volume& v) {
  return std::string(v.output_folder) + "." + std::to_string(v.folder_number);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

u64 partition_end(const partition_record* p) { return p->part_offset + p->part_size; }

}  // namespace

int find_fat_cluster_size(const partition_record* partition, u32* sectors_per_cluster, disk_record* disk,
                          int verbose, u64* data_start, scan_range* list) {
  // The list is a ring around its head; a head that points to itself means there are no ranges.
  if (list->next == list) return 0;
  std::vector<u8> buffer(BUFFER_BYTES);
  const u32 ss = disk->sector_size;
  std::vector<cluster_sample> samples;
  scan_range* range = list->next;
  u64 offset = range->start;
  if (verbose > 0) log_scan_ranges(ss, list, range, verbose);
  u64 loaded = offset;
  read_zero_filled(disk, buffer.data(), BUFFER_BYTES, loaded);
  while (range != list && samples.size() < CLUSTER_SAMPLES_MAX) {
    // Keeps at least 1024 bytes readable behind the tested position. The last offset served from
    // one load is loaded + 4193280; the next step reloads.
    if (offset < loaded || offset - loaded + 2 * STEP > BUFFER_BYTES) {
      if (verbose > 1)
        engine_log_verbose("Reading sector %10llu/%llu\n", static_cast<unsigned long long>(offset / ss),
                           static_cast<unsigned long long>((partition_end(partition) - 1) / ss));
      loaded = offset;
      read_zero_filled(disk, buffer.data(), BUFFER_BYTES, loaded);
    }
    const u8* piece = buffer.data() + (offset - loaded);
    if (is_fat_subdirectory_start(piece)) {
      // Pairs the folder's place with the cluster number it states for itself. With cluster 2 at
      // sector 100 and 2 sectors per cluster, folders 10 and 12 give (116, 10) and (120, 12): 4
      // sectors over 2 clusters.
      const cluster_sample sample{offset / ss, fat_entry_cluster(piece)};
      engine_log_info("sector %lu, cluster %lu\n", static_cast<unsigned long>(sample.sector),
                      static_cast<unsigned long>(sample.cluster));
      samples.push_back(sample);
    }
    offset += STEP;
    // The end of a range is its last byte, so an offset equal to it still belongs to the range.
    if (offset > range->end) {
      range = range->next;
      if (range != list) offset = range->start;
    }
  }
  return find_sectors_per_cluster_aux(samples.data(), samples.size(), sectors_per_cluster, data_start, verbose,
                                      partition->part_size / ss, 0);
}

// Reads the file as one run of consecutive clusters from its first one; no allocation table is
// consulted. The target is inode_<directory cluster>/<safe name> in the volume's folder.
int fat_copy_file(const unformat_volume& v, u32 directory_cluster, const file_entry* entry) {
  const std::string folder = volume_folder(v);
  const std::string safe = local_safe_name(entry->name);
  const std::string inode = "inode_" + std::to_string(directory_cluster) + "/";
  local_file out;
  if (!open_local_file(folder.c_str(), (inode + safe).c_str(), &out)) return -1;
  // open_local_file may open the file under another name than the one asked for, which shows in
  // its path.
  if (base_name(out.path()) != safe) {
    // A file of that name was copied already: this one is named after its first sector.
    out.discard();
    // With data_start 51200 and 1024-byte clusters, cluster 52 lies at 51200 + 50 * 1024 = 102400,
    // sector 200 on a partition at 0, so the prefix is "f0000200-". A file without a cluster gets
    // the partition's start, hence "f0000000-".
    const u64 first = entry->inode >= 2 ? v.data_start + (static_cast<u64>(entry->inode) - 2) * v.cluster_bytes
                                        : v.partition->part_offset;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "f%07llu-",
                  static_cast<unsigned long long>((first - v.partition->part_offset) / v.disk->sector_size));
    if (!open_local_file(folder.c_str(), (inode + local_safe_name(prefix + safe)).c_str(), &out)) return -1;
  }
  engine_log_info("fat_copy_file %s\n", out.path().c_str());
  // A whole number of clusters, at least one even when a cluster exceeds 1 MiB. Full pieces
  // therefore end on a cluster boundary, which the advance at the end of the loop relies on.
  std::vector<u8> buffer(std::max(COPY_PIECE / v.cluster_bytes, 1u) * v.cluster_bytes);
  u64 remaining = entry->size;
  u64 cluster = entry->inode;
  while (cluster >= 2 && cluster <= v.clusters + 1 && remaining > 0) {
    // Bytes from this cluster to the end of the last one. With 4000 clusters, cluster 4001 is the
    // last and leaves exactly one cluster.
    const u64 room = (v.clusters + 2 - cluster) * v.cluster_bytes;
    const u32 count = static_cast<u32>(std::min<u64>({remaining, buffer.size(), room}));
    const u64 offset = v.data_start + (cluster - 2) * v.cluster_bytes;
    // A short read counts as failed too, and the piece is then read again in smaller parts.
    if (v.disk->read_at(v.disk, buffer.data(), count, offset) != static_cast<int>(count)) {
      // Cluster by cluster, so that the log names the ones that could not be read.
      for (u32 at = 0; at < count; at += v.cluster_bytes) {
        const u32 part = std::min(count - at, v.cluster_bytes);
        if (v.disk->read_at(v.disk, buffer.data() + at, part, offset + at) != static_cast<int>(part)) {
          engine_log_error("fat_copy_file: Can't read cluster %u.\n", static_cast<u32>(cluster + at / v.cluster_bytes));
          // Zeros take the place of the unreadable cluster, so the data after it keeps its
          // position in the file.
          std::memset(buffer.data() + at, 0, part);
        }
      }
    }
    if (!out.write(buffer.data(), count)) {
      engine_log_error("fat_copy_file: no space left on destination.\n");
      if (out.discard()) engine_log_error("fat_copy_file: removed the partial copy %s\n", out.path().c_str());
      return -1;
    }
    remaining -= count;
    // Rounded up, so a last piece of 700 bytes still counts as one cluster of 1024.
    cluster += (count + v.cluster_bytes - 1) / v.cluster_bytes;
  }
  // Success is reported only after the close has worked as well; a failed close discards the copy
  // like a failed write.
  if (!out.close()) {
    engine_log_error("fat_copy_file: no space left on destination.\n");
    if (out.discard()) engine_log_error("fat_copy_file: removed the partial copy %s\n", out.path().c_str());
    return -1;
  }
  return 0;
}

// An implausible entry ends the folder with break, as the bytes after it may no longer be
// directory entries. An entry that merely cannot be copied is skipped with continue. Files saved
// before a break stay saved and counted.
unsigned fat_unformat_directory(const unformat_volume& v, const u8* data, u32 size, u64 offset, scan_range* list) {
  file_entry_list entries;
  init_file_entry_list(&entries);
  fat_dir_entries_to_list(data, size, 0, &entries);
  unsigned saved = 0;
  if (entries.next != &entries) {
    engine_log_info("Sector %llu\n", static_cast<unsigned long long>(offset / v.disk->sector_size));
    engine_log_directory(&entries, nullptr);
    // Only one cluster leaves the ranges, although the data parsed may be longer.
    if (list != nullptr) remove_scan_interval(list, offset, offset + v.cluster_bytes - 1, nullptr, nullptr);
    u32 directory_cluster = 0;
    unsigned index = 0;
    for (const file_entry* e = entries.next; e != &entries; e = e->next, ++index) {
      const u64 first = e->inode;
      // Cluster 1 does not exist and clusters + 2 is one past the last. Zero passes here, since
      // empty files and a ".." that leads to the root carry it.
      if (first == 1 || first >= v.clusters + 2) break;
      if ((e->mode & DIRECTORY) != 0) {
        if (std::strcmp(e->name, "..") == 0) {
          if (index != 1) break;
        } else if (std::strcmp(e->name, ".") == 0) {
          // A "." further down means the data has run on into another folder, which the walk
          // reaches by itself.
          if (index != 0) break;
          directory_cluster = e->inode;
        } else {
          if (first == 0) break;
          const std::string folder = volume_folder(v);
          const std::string path = "inode_" + std::to_string(directory_cluster) + "/inode_" + std::to_string(first) +
                                   "_" + local_safe_name(e->name);
          make_local_folder(folder.c_str(), path.c_str());
        }
        continue;
      }
      // An empty file has no cluster: it is created empty and takes nothing from the ranges.
      const u64 span = (e->size + v.cluster_bytes - 1) / v.cluster_bytes * v.cluster_bytes;
      const u64 start = first >= 2 ? v.data_start + (first - 2) * v.cluster_bytes : 0;
      // A file that ends exactly at the partition's end is accepted; one cluster more stops the
      // folder.
      if (first >= 2 && start + span > partition_end(v.partition)) break;
      if (first < 2 && e->size != 0) continue;
      // A failed copy keeps its clusters in the ranges, so the carving passes can still find the
      // data.
      if (fat_copy_file(v, directory_cluster, e) != 0) continue;
      ++saved;
      // Interval ends are inclusive. Without the test for 0, an empty file would give an end
      // before its start.
      if (list != nullptr && span != 0) remove_scan_interval(list, start, start + span - 1, nullptr, nullptr);
    }
  }
  free_file_entry_list(&entries);
  return saved;
}

int fat_unformat_aux(scan_range* list, carving_run* run, const carving_options* options, u64 data_start) {
  const partition_record* partition = run->partition;
  const u32 cluster = run->block_size;
  // Parses at least 64 KiB from a folder's start, or one cluster if that is larger, so a folder
  // that goes on in the next clusters is covered too.
  const u32 read_size = std::max<u32>(cluster, 65536);
  const u64 end_of_partition = partition_end(partition);
  // A 4 MiB partition at 0 with data_start 51200 and 1024-byte clusters has 4046 clusters. The
  // conditions avoid a division by zero and an unsigned wraparound.
  const u64 clusters = end_of_partition > data_start && cluster != 0 ? (end_of_partition - data_start) / cluster : 0;
  engine_log_info("fat_unformat_aux: no_of_cluster=%lu\n", static_cast<unsigned long>(clusters));
  if (list->next == list || cluster == 0 || read_size > BUFFER_BYTES) return 0;
  const unformat_volume volume{run->disk, partition, data_start, cluster, clusters, run->output_folder,
                               run->folder_number};
  std::vector<u8> buffer(BUFFER_BYTES);
  // Taken before the walk, because fat_unformat_directory removes intervals from the list on the
  // way.
  const u64 end = list->prev->end;
  scan_range* current = nullptr;
  u64 offset = set_search_start(run, &current, list);
  if (options->verbose > 0) log_scan_ranges(run->disk->sector_size, list, current, options->verbose);
  u64 loaded = offset;
  read_zero_filled(run->disk, buffer.data(), BUFFER_BYTES, loaded);
  while (offset < end) {
    const u8* data = buffer.data() + (offset - loaded);
    if (is_fat_subdirectory_start(data))
      run->files_saved += fat_unformat_directory(volume, data, read_size, offset, list);
    // Advances by one cluster even after a folder was parsed or files were copied, without
    // skipping to the next range.
    offset += cluster;
    // Reloads as soon as fewer than read_size bytes remain, so data can be handed on with that
    // full length.
    if (offset - loaded + read_size > BUFFER_BYTES) {
      if (options->verbose > 1)
        engine_log_verbose("Reading sector %10llu/%llu\n",
                           static_cast<unsigned long long>(offset / run->disk->sector_size),
                           static_cast<unsigned long long>(end / run->disk->sector_size));
      loaded = offset;
      read_zero_filled(run->disk, buffer.data(), BUFFER_BYTES, loaded);
    }
  }
  return 0;
}

int fat_unformat(carving_run* run, const carving_options* options, scan_range* list) {
  // Stays 0 on both early returns below; a nonzero value means the old volume's layout was found.
  run->block_size = 0;
  u32 sectors_per_cluster = 0;
  u64 data_start = 0;
  if (find_fat_cluster_size(run->partition, &sectors_per_cluster, run->disk, options->verbose, &data_start, list) ==
      0) {
    engine_log_info("Can't find FAT cluster size\n");
    return 0;
  }
  // The search reports a sector, while the ranges and fat_unformat_aux work in bytes.
  const u64 start_bytes = data_start * run->disk->sector_size;
  // Also ensures that start_bytes - 1 below is not before the partition's start.
  if (start_bytes <= run->partition->part_offset) {
    engine_log_info("FAT filesystem was beginning before the actual partition.");
    return 0;
  }
  // What lies before cluster 2 belongs to no file cluster. With cluster 2 at byte 51200 on a
  // partition at 0, bytes 0 to 51199 leave the ranges.
  remove_scan_interval(list, run->partition->part_offset, start_bytes - 1, nullptr, nullptr);
  run->block_size = sectors_per_cluster * run->disk->sector_size;
  // Aligned relative to cluster 2, not to the disk's start, because the walk tests for folders
  // only at cluster steps.
  align_scan_ranges(list, start_bytes, run->block_size);
  return fat_unformat_aux(list, run, options, start_bytes);
}
