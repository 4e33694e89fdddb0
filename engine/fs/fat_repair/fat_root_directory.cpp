// The root directory of a FAT volume without a boot sector: its size (FAT12/16) from where its
// entries stop looking like entries and from the subdirectories that point back to it, and the
// FAT32 root cluster from the subdirectories whose ".." says 0.
#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/fat_repair/cluster_size_finder.h"
#include "engine/fs/fat_repair/fat_rebuild.h"
#include "engine/fs/fat_repair/sector_scanner.h"
#include "engine/fs/undelete/directory_log.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace {

// Limit for both root directory walks: with 512-byte sectors, 200 sectors are 3200 entries. A walk
// that reaches it without an answer returns 0.
constexpr unsigned WALK_SECTORS = 200;
// Bounds the walk back along the root's cluster chain, so a FAT whose links form a loop cannot
// hold it up.
constexpr unsigned PREVIOUS_STEPS = 10;
constexpr u8 DIRECTORY = 0x10;

// The top two attribute bits are ignored; the four low ones set together, with bits 4 and 5 clear,
// mark a long-name piece.
bool is_long_name(const u8* e) { return (e[11] & 0x3F) == 0x0F; }
bool is_directory_entry(const u8* e, const char* name) {
  return std::memcmp(e, name, 11) == 0 && (e[11] & DIRECTORY) != 0 && !is_long_name(e);
}
bool all_zero(const u8* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A file list that frees itself.
struct entry_list {
  // The list is circular and head is its sentinel, so an empty list points back at itself. Don't
  // copy an entry_list: the copy would point into the first one and both would free the same
  // entries.
  file_entry_list head;
  entry_list() { init_file_entry_list(&head); }
  ~entry_list() { free_file_entry_list(&head); }
  bool empty() const { return head.next == &head; }
};

// Reads as many bytes as the buffer holds; a short read counts as a failure.
bool read_sectors(disk_record* disk, std::vector<u8>& buffer, u64 offset) {
  return disk->read_at(disk, buffer.data(), static_cast<u32>(buffer.size()), offset) ==
         static_cast<int>(buffer.size());
}

// One sector of a root-directory walk, k sectors from where it began; a failure is logged.
bool read_walk_sector(disk_record* disk, const partition_record* partition, u64 sector, u64 k,
                      std::vector<u8>& buffer) {
  // The callers go on with the next sector after a failure, and k still counts the unread one. The
  // log gives the entries passed so far: k = 3 with 512-byte sectors means at least 48.
  if (read_sectors(disk, buffer, partition->part_offset + sector * disk->sector_size)) return true;
  engine_log_error("dir_entries: read error, dir_entries>=%u (%u sectors)\n",
                   static_cast<u32>(k * (disk->sector_size / 32)), static_cast<u32>(k));
  return false;
}

}  // namespace

// The order of the tests matters. A long-name piece starts with a sequence number and holds
// arbitrary text, so it has to pass before the name is looked at; deleted entries and labels leave
// early for the same reason.
int classify_fat_dir_entry(const u8* e, unsigned index) {
  if (is_long_name(e)) return 1;
  if (e[0] == 0) return all_zero(e, 32) ? 0 : 2;
  if (e[0] == 0x20) return 2;
  if (e[0] == DELETED_MARK) return 1;
  // A volume label may contain characters that file names may not, such as lower-case letters. It
  // is accepted just among the first ten entries, since labels normally stand near the start of
  // the root.
  if (index < 10 && (e[11] & 0x08) != 0) return 1;
  for (unsigned i = 0; i < 11; ++i) {
    const u8 c = e[i];
    // 0x05 is left out of the ranges because it stands for a first byte of 0xE5. The c != 0 test
    // is needed since strchr also finds the terminator. The dot is in the list, so the "." entry
    // of a subdirectory comes out as impossible, which keeps subdirectories from passing as a
    // root.
    if ((c >= 0x06 && c <= 0x1F) || (c >= 0x3A && c <= 0x3F) || (c >= 0x61 && c <= 0x7A) || (c >= 0x01 && c <= 0x04) ||
        (c != 0 && std::strchr("\"*+,./[\\]|", c) != nullptr))
      return 2;
  }
  return 1;
}

// Walks backward from the sector just before the data area: first over the empty tail of the root,
// then over its used entries, until something else appears. That sector lies before the root, so
// the k sectors passed are its size; with k = 32 and 16 entries per sector the result is 512.
u32 find_dir_entries(const partition_record* partition, disk_record* disk, u64 last_sector, int verbose) {
  const u32 ss = disk->sector_size;
  const u32 per_sector = ss / 32;
  if (per_sector == 0) return 0;
  std::vector<u8> sector(ss);
  bool found = false;
  // The second condition keeps last_sector - k from wrapping below zero near the start of the
  // partition.
  for (u64 k = 0; k < WALK_SECTORS && k <= last_sector; ++k) {
    const u64 n = last_sector - k;
    if (!read_walk_sector(disk, partition, n, k, sector)) continue;
    for (unsigned i = per_sector - 1; i >= 1; --i) {
      const int kind = classify_fat_dir_entry(sector.data() + 32 * i, i);
      if (verbose > 1) engine_log_verbose("find_dir_entries sector=%u entry=%u dir_entry_found=%d\n",
                                          static_cast<u32>(n), i, found ? 1 : 0);
      if (!found) {
        // An impossible entry before any used one means that last_sector is not the end of a root
        // directory.
        if (kind == 2) return 0;
        found = kind == 1;
      } else if (kind != 1) {
        return static_cast<u32>(k * per_sector);
      }
    }
  }
  return 0;
}

// Walks forward over used entries, then over the empty tail, and takes the first non-empty entry
// after that as the start of the data. The size is a whole number of sectors. Zeroed sectors at
// the start of the data area are counted as root, because nothing tells them apart from the tail.
u32 count_dir_entries_forward(const partition_record* partition, disk_record* disk, u64 first_sector, int verbose) {
  const u32 ss = disk->sector_size;
  const u32 per_sector = ss / 32;
  if (per_sector == 0) return 0;
  std::vector<u8> sector(ss);
  bool empty_seen = false;
  u64 empty_sector = 0;
  for (u64 k = 0; k < WALK_SECTORS; ++k) {
    if (!read_walk_sector(disk, partition, first_sector + k, k, sector)) continue;
    for (unsigned i = 0; i < per_sector; ++i) {
      const bool empty = all_zero(sector.data() + 32 * i, 32);
      if (!empty_seen) {
        if (!empty) continue;
        if (verbose > 0) engine_log_info("dir_entries 0->1 %u\n", static_cast<u32>(k * per_sector + i));
        if (k == 0 && i == 0) return 0;
        empty_seen = true;
        empty_sector = k;
      } else if (!empty) {
        // Data starts on a sector border, so non-empty bytes in the sector where the empty tail
        // began mean this is no root directory.
        if (k == empty_sector) return 0;
        if (verbose > 0) engine_log_info("dir_entries 1->2 %u\n", static_cast<u32>(k * per_sector + i));
        return static_cast<u32>(k * per_sector);
      }
    }
  }
  return 0;
}

// Returns 1 for a failed read or a mismatch, since 1 is never a valid cluster number, while 0 is a
// real answer: the parent is the root. Checking that "." names the cluster itself also confirms
// that the caller's offset fits the volume's geometry.
u32 get_subdirectory(disk_record* disk, u64 offset, u32 cluster) {
  u8 buffer[512];
  if (disk->read_at(disk, buffer, sizeof buffer, offset) != static_cast<int>(sizeof buffer)) {
    engine_log_error("fat_dir, get_subdirectory(), can't read directory\n");
    return 1;
  }
  if (std::memcmp(buffer, ".          ", 11) == 0 && fat_entry_cluster(buffer) == cluster &&
      std::memcmp(buffer + 32, "..         ", 11) == 0)
    return fat_entry_cluster(buffer + 32);
  return 1;
}

// Tries root sizes in steps of one sector. Each size moves the start of the data, and with it the
// place where a folder listed in the root should be. The size is right when the folder is found
// there, with its own number in "." and 0 in "..". Without a match the entries passed in come
// back, or 4096 if that was 0; an unreadable root gives 0.
u32 find_root_entries_by_subdir(disk_record* disk, const partition_record* partition, u32 reserved, u32 fat_length,
                                int verbose, u32 entries, int kind, u32 fats) {
  const u32 ss = disk->sector_size;
  const u32 per_sector = ss / 32;
  if (entries == 0) entries = 4096;
  if (per_sector == 0) return entries;
  const u64 root_start = reserved + static_cast<u64>(fats) * fat_length;
  // Rounded up to whole sectors: 100 entries are 3200 bytes, which become 3584 with 512-byte
  // sectors.
  std::vector<u8> root((static_cast<u64>(entries) * 32 + ss - 1) / ss * ss);
  if (!read_sectors(disk, root, partition->part_offset + root_start * ss)) {
    engine_log_error("FAT 1x can't read root directory\n");
    return 0;
  }
  entry_list list;
  fat_dir_entries_to_list(root.data(), root.size(), kind == UP_FAT12 ? LIST_FAT12 : LIST_FAT16, &list.head);
  if (verbose > 1) engine_log_directory(&list.head, nullptr);
  const u64 partition_sectors = partition->part_size / ss;
  std::vector<u8> sector(ss);
  for (const file_entry* e = list.head.next; e != &list.head; e = e->next) {
    // Deleted folders may have lost their clusters, and a cluster number below 2 would wrap in the
    // inode - 2 further down.
    if ((e->entry_flags & ENTRY_DELETED) != 0 || (e->mode & DIRECTORY) == 0 || e->inode < 2) continue;
    if (verbose > 1) engine_log_info("Directory %s used inode=%lu\n", e->name, static_cast<unsigned long>(e->inode));
    for (u32 t = per_sector; t <= entries; t += per_sector) {
      const u64 start_data = root_start + t / per_sector;
      // Larger sizes lie further out still, so the loop can end; this also keeps the subtraction
      // in the next line from wrapping.
      if (start_data >= partition_sectors) break;
      const u32 spc = calcul_sectors_per_cluster(ss, fat_length, kind, partition_sectors - start_data);
      if (verbose > 1) engine_log_info("dir_entries %u, sectors_per_cluster %u\n", t, spc);
      // With data starting at sector 545, 4 sectors per cluster and a folder in cluster 5, this is
      // 545 + 3 * 4 = 557.
      const u64 at = start_data + static_cast<u64>(e->inode - 2) * spc;
      if (spc == 0 || at >= partition_sectors || !read_sectors(disk, sector, partition->part_offset + at * ss))
        continue;
      if (!is_fat_subdirectory_start(sector.data())) continue;
      if (verbose > 1)
        engine_log_info("Cluster %lu, directory .. found link to %lu\n", static_cast<unsigned long>(e->inode),
                        static_cast<unsigned long>(fat_entry_cluster(sector.data() + 32)));
      if (fat_entry_cluster(sector.data() + 32) == 0 && fat_entry_cluster(sector.data()) == e->inode) return t;
    }
  }
  engine_log_warning("No directory found\n");
  return entries;
}

// Tests the clusters in order for one that reads as a directory and whose folders nearly all name
// the root as parent, then follows the FAT back from it to the start of the chain. Folders
// directly below the root are collected on the way, to be logged if the search fails. Returns 0
// when cluster_size is 0 or no cluster qualifies.
u32 fat32_find_root_cluster(disk_record* disk, const partition_record* partition, u32 cluster_size, u32 clusters,
                            u32 reserved, u32 fat_length, int verbose, int expert, u32 first_free, u32 fats) {
  if (verbose > 0)
    engine_log_trace("fat32_find_root_cluster(sectors_per_cluster=%u,no_of_cluster=%lu,reserved=%u,fat_length=%u,"
                     "expert=%u,first_free_cluster=%u)\n",
                     cluster_size, static_cast<unsigned long>(clusters), reserved, fat_length, expert, first_free);
  if (cluster_size == 0) return 0;
  const u32 ss = disk->sector_size;
  const u32 cluster_bytes = cluster_size * ss;
  const u32 per_cluster = cluster_bytes / 32;
  const u64 start_data = reserved + static_cast<u64>(fats) * fat_length;
  const u64 data_offset = partition->part_offset + start_data * ss;
  sector_scanner scanner(disk, data_offset, partition->part_offset + partition->part_size, cluster_bytes);
  entry_list first_level;
  unsigned first_level_count = 0;
  // Numbering starts at 2, so the last of 150 clusters is 151. The sum is made in 64 bits so that
  // a huge count cannot wrap.
  const u64 last = static_cast<u64>(clusters) + 1;
  for (u64 k = 2; k <= last; ++k) {
    if (verbose > 1) engine_log_info("fat32_find_root_cluster test cluster=%lu\n", static_cast<unsigned long>(k));
    const u8* data = scanner.at(data_offset + (k - 2) * cluster_bytes);
    // Fewer than three entries per cluster would put the look at data + 64 past the end.
    if (data == nullptr || per_cluster < 3) continue;
    // A cluster starting with "." is a subdirectory and never the root. It is recorded as
    // first-level if ".." says 0 and a third entry is in use.
    if (std::memcmp(data, ".          ", 11) == 0) {
      if (!is_directory_entry(data, ".          ") || !is_directory_entry(data + 32, "..         ") ||
          fat_entry_cluster(data + 32) != 0 || all_zero(data + 64, 32))
        continue;
      engine_log_info("First-level directory found at cluster %lu\n", static_cast<unsigned long>(k));
      if (verbose > 0) {
        entry_list listing;
        fat_dir_entries_to_list(data, cluster_bytes, 0, &listing.head);
        engine_log_directory(&listing.head, nullptr);
      }
      char name[16];
      std::snprintf(name, sizeof name, "DIR%05u", ++first_level_count);
      file_entry* entry = add_file_entry(&first_level.head, name);
      entry->inode = static_cast<u32>(k);
      entry->mode = DIRECTORY;
      continue;
    }
    // Two equal entries at the start mean zeros or a repeated fill pattern, not a directory.
    if (std::memcmp(data, data + 32, 32) == 0) continue;
    int state = 0;
    bool failed = false;
    unsigned subdirs = 0;
    std::vector<u32> subdir_clusters;
    for (unsigned i = 0; i < per_cluster && !failed; ++i) {
      const u8* e = data + 32 * i;
      const int kind = classify_fat_dir_entry(e, i);
      // State 0 is the used part, 1 the empty tail. A used entry after an empty one makes 2 and
      // rejects the cluster: kinds 1, 1, 0, 0 pass, while 1, 0, 1 fails.
      if (kind == 0 && state == 0) state = 1;
      else if (kind == 1 && state == 1) state = 2, failed = true;
      else if (kind == 2) failed = true;
      if (verbose > 2)
        engine_log_verbose("fat32_find_root_cluster root_cluster=%lu i=%u etat=%d res=%d\n",
                           static_cast<unsigned long>(k), i, state, kind);
      if (!failed && kind == 1 && e[0] != DELETED_MARK && !is_long_name(e) && (e[11] & DIRECTORY) != 0) {
        ++subdirs;
        subdir_clusters.push_back(fat_entry_cluster(e));
      }
    }
    unsigned pointing_to_root = 0;
    if (!failed) {
      for (u32 c : subdir_clusters) {
        // Out-of-range numbers still count in subdirs, so damaged entries lower the share of
        // folders that point back.
        if (c < 2 || c > static_cast<u64>(clusters) + 2) continue;
        if (get_subdirectory(disk, data_offset + static_cast<u64>(c - 2) * cluster_bytes, c) == 0)
          ++pointing_to_root;
      }
    }
    // Integer form of more than 90 percent. Of 10 folders all must point back, since 9 would give
    // 90 > 90; three folders are the minimum, as fewer would prove little.
    if (!failed && subdirs >= 3 && pointing_to_root * 10 > subdirs * 9) {
      if (verbose > 0)
        engine_log_info("cluster %lu, etat=%d, found=%u,nb_subdir=%d,nb_subdir_ok=%d\n",
                        static_cast<unsigned long>(k), state, 1u, subdirs, pointing_to_root);
      // The cluster found may be a later part of a root that spans several, because its folders
      // point to the root as well. root moves back only after the previous cluster has passed the
      // checks, so a break leaves the last good one.
      u32 root = static_cast<u32>(k);
      std::vector<u8> cluster(cluster_bytes);
      for (unsigned step = 0; step < PREVIOUS_STEPS; ++step) {
        const u32 previous = fat32_get_prev_cluster(partition, disk, reserved, root, clusters);
        if (verbose > 0)
          engine_log_info("prev cluster(%lu)=>%lu\n", static_cast<unsigned long>(root),
                          static_cast<unsigned long>(previous));
        if (previous == 0) break;
        if (previous < 2 || previous > last) {
          engine_log_info("bad cluster number\n");
          break;
        }
        if (!read_sectors(disk, cluster, data_offset + static_cast<u64>(previous - 2) * cluster_bytes)) {
          engine_log_critical("cluster can't be read\n");
          break;
        }
        bool directory = true;
        // A directory cluster that has a successor is normally full, so even an empty entry rules
        // the previous one out here.
        for (unsigned i = 0; i < per_cluster && directory; ++i)
          directory = classify_fat_dir_entry(cluster.data() + 32 * i, i) == 1;
        if (!directory) {
          engine_log_info("cluster data is not a directory structure\n");
          break;
        }
        root = previous;
      }
      return root;
    }
    if (verbose > 1)
      engine_log_info("cluster %lu, etat=%d, found=%u, nb_subdir=%d, nb_subdir_ok=%d\n",
                      static_cast<unsigned long>(k), state, 0u, subdirs, pointing_to_root);
    if (verbose > 0) {
      entry_list listing;
      fat_dir_entries_to_list(data, cluster_bytes, 0, &listing.head);
      const file_entry* tail = listing.head.previous;
      // Shown when the list has one entry or when its last two names differ; equal names at the
      // end suggest repeated filler.
      if (!listing.empty() && (tail->previous == &listing.head || std::strcmp(tail->name, tail->previous->name) != 0)) {
        engine_log_info("Potential root_cluster %lu\n", static_cast<unsigned long>(k));
        engine_log_directory(&listing.head, nullptr);
      }
    }
  }
  engine_log_error("Search root cluster failed\n");
  // The first-level folders listed here carry made-up names, DIR00001 and so on, with their real
  // cluster numbers.
  if (first_level.empty())
    engine_log_warning("No first-level directory found.\n");
  else
    engine_log_directory(&first_level.head, nullptr);
  return 0;
}
