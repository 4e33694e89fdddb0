// The FAT session: boot-sector geometry checked once at open, folder reads along their chain,
// and copies through the shared cluster copy.
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/time_convert.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/undelete/cluster_copy.h"
#include "engine/fs/undelete/copy_verdict.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_output.h"

namespace {

// With 512-byte sectors this allows clusters of up to 65536 bytes.
constexpr u32 MAX_SECTORS_PER_CLUSTER = 128;

// Folders entered when the deleted files' first clusters are gathered.
constexpr std::size_t MAX_GATHERED_FOLDERS = 65536;

// Created by open_fat_dir_session and deleted by close_fat_dir_session. The geometry stays fixed
// after open; only the two fields about deleted starts change later, when the first deleted file
// is copied.
struct fat_session {
  u8 boot[512];
  fat_layout layout;
  int kind;           // UP_FAT12, UP_FAT16 or UP_FAT32
  u32 cluster_bytes;
  u32 last_cluster;   // highest cluster that both the data area and the FAT hold
  bool starts_gathered = false;
  // The value is a count, since several deleted entries can name the same first cluster.
  std::unordered_map<u32, u32> deleted_starts;  // deleted entries by their first cluster
};

fat_session* private_of(dir_session* session) { return static_cast<fat_session*>(session->fs_private); }

// Looks only at the bits that the FAT kind uses, so the top four bits of a FAT32 entry do not
// matter. On FAT12 the values 0xFF8 to 0xFFF end a chain, while 0xFF7 does not and becomes BAD in
// next.
bool end_of_chain(int kind, u32 value) {
  switch (kind) {
    case UP_FAT12: return (value & 0xFF8) == 0xFF8;
    case UP_FAT16: return (value & 0xFFF8) == 0xFFF8;
    default: return (value & 0x0FFFFFF8) == 0x0FFFFFF8;
  }
}

// A FAT32 entry takes 32 bits on disk although only 28 of them hold the cluster number.
u32 fat_entry_bits(int kind) { return kind == UP_FAT12 ? 12 : kind == UP_FAT16 ? 16 : 32; }

// Refuses a boot copy whose sizes would divide by zero, overflow the buffers or lie about
// where the data starts.
bool usable_geometry(const u8* boot, const disk_record* disk, const partition_record* partition, fat_session* s) {
  fat_read_layout(boot, &s->layout);
  const fat_layout& f = s->layout;
  if (f.sector_size != disk->sector_size) {
    engine_log_error("FAT: %u bytes per sector in the boot sector, %u on the disk.\n", f.sector_size,
                     disk->sector_size);
    return false;
  }
  if (!is_power_of_two(f.cluster_size) || f.cluster_size > MAX_SECTORS_PER_CLUSTER) {
    engine_log_error("FAT: Can't list files, bad cluster size.\n");
    return false;
  }
  if (f.fats == 0 || f.fat_length == 0 || f.reserved == 0 || f.clusters == 0) {
    engine_log_error("FAT: Can't list files, bad boot sector geometry.\n");
    return false;
  }
  // A FAT type in the partition record wins over the kind found in the layout. The choice must
  // come before the entry count below, which depends on the entry width.
  s->kind = partition->upart_type == UP_FAT12 || partition->upart_type == UP_FAT16 ||
                    partition->upart_type == UP_FAT32
                ? partition->upart_type
                : f.kind;
  s->cluster_bytes = f.sector_size * f.cluster_size;
  // Nine FAT sectors of 512 bytes hold 36864 bits, which is 3072 FAT12 entries, so the highest
  // cluster with an entry is 3071. A data area of 2847 clusters ends earlier, at 2848, and the
  // smaller number wins.
  const u64 fat_entries = static_cast<u64>(f.fat_length) * f.sector_size * 8 / fat_entry_bits(s->kind);
  u64 last = f.clusters + 1;
  if (last > fat_entries - 1) last = fat_entries - 1;
  // Keeps valid FAT32 cluster numbers below the bad-cluster mark 0x0FFFFFF7 and the end marks
  // after it, since next tests for a valid cluster first.
  if (last > 0x0FFFFFF6) last = 0x0FFFFFF6;
  if (last < 2) {
    engine_log_error("FAT: Can't list files, bad boot sector geometry.\n");
    return false;
  }
  s->last_cluster = static_cast<u32>(last);
  return true;
}

// The cluster must be 2 or higher, because the subtraction is unsigned and would wrap. With data
// starting at sector 100 and 8 sectors per cluster, cluster 5 starts at sector 124, or byte 63488
// of the partition with 512-byte sectors.
u64 cluster_offset(const partition_record* partition, const fat_session& s, u32 cluster) {
  const fat_layout& f = s.layout;
  return partition->part_offset + (f.start_data + static_cast<u64>(cluster - 2) * f.cluster_size) * f.sector_size;
}

// Answers the shared copy's questions from the FAT itself and from the session's gathered starts.
// The session is held by reference and must outlive the map.
class fat_cluster_map : public undelete_cluster_map {
 public:
  fat_cluster_map(disk_record* disk, const partition_record* partition, const fat_session& s)
      : disk_(disk), partition_(partition), s_(s) {}

  u32 entry(u32 cluster) {
    return get_next_cluster(disk_, partition_, s_.kind, s_.layout.reserved, cluster);
  }

  // The range test comes first, so NEXT is given only for a cluster that can be read. With
  // last_cluster 2848, an entry of 2849 is BAD, as is an entry of 1.
  chain_step next(u32 cluster) override {
    const u32 value = entry(cluster);
    if (value >= 2 && value <= s_.last_cluster) return {chain_step::NEXT, value};
    if (end_of_chain(s_.kind, value)) return {chain_step::END, 0};
    if (value == 0) return {chain_step::FREE, 0};
    return {chain_step::BAD, 0};
  }
  // The FAT is its own allocation record: any non-zero entry counts as used, bad-cluster and end
  // marks included.
  int in_use(u32 cluster) override { return entry(cluster) != 0 ? 1 : 0; }
  // If two deleted entries start at cluster 7 and one of them is copied, the count of 2 exceeds
  // its own 1 and the answer is true. With a single entry there it is false, but that same count
  // at any cluster other than the copied file's first gives true.
  bool starts_other_file(u32 cluster) override {
    const auto found = s_.deleted_starts.find(cluster);
    // The copied file's own entry is one of those that start at its first cluster.
    return found != s_.deleted_starts.end() && found->second > (cluster == own_first_ ? 1u : 0u);
  }
  // To be called before the copy starts. The default 0 is no data cluster, so without this call
  // the file's own entry would count as another file.
  void set_own_first(u32 cluster) { own_first_ = cluster; }
  bool read(u32 cluster, u8* buffer) override {
    return read_whole(disk_, buffer, s_.cluster_bytes, cluster_offset(partition_, s_, cluster));
  }

 private:
  disk_record* disk_;
  const partition_record* partition_;
  const fat_session& s_;
  u32 own_first_ = 0;
};

// Reads the FAT12 or FAT16 root, which has a fixed place and size and no chain to follow.
int fixed_root(disk_record* disk, const partition_record* partition, dir_session* session, file_entry_list* list) {
  const fat_session& s = *private_of(session);
  const fat_layout& f = s.layout;
  const u64 size = f.root_dir_sectors * f.sector_size;
  if (size == 0 || size > FAT_DIRECTORY_MAX_BYTES) {
    engine_log_error("FAT 1x: Can't read root directory.\n");
    return -1;
  }
  if (session->verbosity > 1) engine_log_trace("fat1x_rootdir root_size=%u sectors\n", static_cast<u32>(f.root_dir_sectors));
  std::vector<u8> buffer(size);
  // The root follows the reserved sectors and all FAT copies: 1 reserved sector and 2 FATs of 9
  // sectors put it at sector 19, byte 9728 with 512-byte sectors.
  const u64 offset = partition->part_offset + (f.reserved + static_cast<u64>(f.fats) * f.fat_length) * f.sector_size;
  int result = 0;
  if (!read_whole(disk, buffer.data(), static_cast<u32>(size), offset)) {
    engine_log_error("FAT 1x: Can't read root directory.\n");
    result = -1;
  }
  // Decoded even after a failed read. The buffer was created zeroed and a zero first byte ends the
  // decoding, so parts that the read never touched add no entries.
  fat_dir_entries_to_list(buffer.data(), buffer.size(), session->list_flags, list);
  return result;
}

bool starts_with_dot_entries(const u8* cluster) { return cluster[0] == '.' && cluster[32] == '.' && cluster[33] == '.'; }

// True when the folder's entries end in this cluster (an entry whose first byte is 0).
bool ends_folder(const u8* cluster, u32 bytes) {
  for (u32 at = 0; at + 32 <= bytes; at += 32)
    if (cluster[at] == 0) return true;
  return false;
}

// Besides the deletion mark, the first byte may hold a slot number from 1 to 20, with or without
// the last-slot bit 0x40. So 0x43 passes as slot 3, while 0x60 fails on bit 0x20.
bool plausible_long_name_entry(const u8* e) {
  const unsigned sequence = e[0] & 0x1F;
  return e[12] == 0 && le16(e + 26) == 0 &&
         (e[0] == DELETED_MARK || ((e[0] & 0xA0) == 0 && sequence >= 1 && sequence <= 20));
}

bool plausible_short_entry(const u8* e, u32 last_cluster) {
  if ((e[11] & 0xC0) != 0 || e[0] == ' ') return false;
  for (unsigned i = 0; i < 11; ++i) {
    const u8 c = e[i];
    // The first byte 0x05 stands for a real 0xE5 and needs this exception, because control bytes
    // are refused anywhere else in the name.
    const bool marked = i == 0 && (c == 0x05 || c == DELETED_MARK);
    if (!marked && forbidden_in_short_name(c)) return false;
  }
  // Cluster 0 passes, as empty files have no data cluster.
  const u32 cluster = (static_cast<u32>(le16(e + 20)) << 16) | le16(e + 26);
  return cluster <= last_cluster;
}

// A free cluster after a deleted folder's first one belongs to that folder only while every
// entry in it, up to the folder's end, reads as a directory entry and no other folder starts there.
bool continues_folder(const u8* cluster, const fat_session& s) {
  // A cluster that begins with an end entry has nothing to add, and one that begins with "." is
  // the start of another folder.
  if (cluster[0] == 0 || (cluster[0] == '.' && cluster[1] == ' ')) return false;
  for (u32 at = 0; at + 32 <= s.cluster_bytes && cluster[at] != 0; at += 32) {
    const u8* e = cluster + at;
    const bool long_name = (e[11] & 0x3F) == 0x0F;
    if (long_name ? !plausible_long_name_entry(e) : !plausible_short_entry(e, s.last_cluster)) return false;
  }
  return true;
}

}  // namespace

int open_fat_dir_session(const partition_record* partition, dir_session* session, disk_record* disk, int verbosity) {
  auto* s = new fat_session();
  if (!read_whole(disk, s->boot, sizeof s->boot, partition->part_offset)) {
    engine_log_error("Can't read FAT boot sector.\n");
    delete s;
    return -1;
  }
  if (!usable_geometry(s->boot, disk, partition, s)) {
    delete s;
    return -1;
  }
  init_dos_timezone();
  // Tells the entry decoder how many bits of the first-cluster field to keep: 12, 16, or 28 when
  // neither flag is set.
  const u32 width = s->kind == UP_FAT12 ? u32{LIST_FAT12} : s->kind == UP_FAT16 ? u32{LIST_FAT16} : 0u;
  start_dir_session(session, verbosity, LIST_DELETED | width,
                    {fat_list_directory, fat_copy, close_fat_dir_session}, s);
  return 0;
}

// Collects the folder's clusters in one buffer and decodes them together, so a long name may cross
// a cluster border. Reading follows the chain at first. A BAD link switches to consecutive
// clusters, and a free entry before the folder's end switches to a guess over the free clusters
// that follow, each of which must look like folder data.
int fat_list_directory(disk_record* disk, const partition_record* partition, dir_session* session, u32 first_cluster,
                       file_entry_list* list) {
  const fat_session& s = *private_of(session);
  const bool root = first_cluster == 0;
  u32 c = first_cluster;
  if (root) {
    if (s.kind != UP_FAT32) return fixed_root(disk, partition, session, list);
    c = le32(s.boot + 44);
    if (c < 2 || c > s.last_cluster) {
      engine_log_error("FAT32: Can't list files, bad root cluster.\n");
      return -1;
    }
  }
  fat_cluster_map map(disk, partition, s);
  std::vector<u8> buffer;
  std::unordered_set<u32> seen;
  int result = 0;
  // Once set, the FAT is no longer asked and reading goes on to the size limit or the last
  // cluster. Clusters beyond the folder's end do no harm to the listing, because decoding stops at
  // the first entry whose first byte is 0.
  bool consecutive = false;
  // Where the clusters read on past a lost chain start; SIZE_MAX while the chain holds.
  std::size_t past_chain = SIZE_MAX;
  while (c >= 2 && c <= s.last_cluster && seen.count(c) == 0 && undelete_stop_requested == 0) {
    if (buffer.size() + s.cluster_bytes > FAT_DIRECTORY_MAX_BYTES) {
      engine_log_warning("FAT: folder at cluster %u cut at %u entries.\n", first_cluster,
                         static_cast<u32>(buffer.size() / 32));
      break;
    }
    seen.insert(c);
    // A guessed cluster that is allocated now belongs to something else, so the guess ends before
    // reading it.
    if (past_chain != SIZE_MAX && map.in_use(c) != 0) break;
    if (session->verbosity > 0)
      engine_log_info("FAT: cluster=%u(0x%x), pos=%lu\n", c, c,
                      static_cast<unsigned long>(cluster_offset(partition, s, c) / s.layout.sector_size));
    const std::size_t at = buffer.size();
    buffer.resize(at + s.cluster_bytes);
    if (!map.read(c, buffer.data() + at)) {
      engine_log_error("FAT: Can't read directory cluster.\n");
      buffer.resize(at);
      // Only a failure along the chain or the consecutive run makes the listing incomplete. Past a
      // lost chain the cluster was a guess, and its loss is no error.
      if (past_chain == SIZE_MAX) result = -1;
      break;
    }
    // Any folder but the root begins with "." and "..". If these are missing, as when a deleted
    // folder's cluster was reused, the buffer is emptied so that foreign data is not listed as
    // entries.
    if (at == 0 && !root && !starts_with_dot_entries(buffer.data())) {
      engine_log_error("FAT: cluster %u does not start a folder.\n", c);
      buffer.clear();
      result = -1;
      break;
    }
    if (past_chain != SIZE_MAX && !continues_folder(buffer.data() + at, s)) {
      buffer.resize(at);
      break;
    }
    if (consecutive || past_chain != SIZE_MAX) {
      // The cluster holding the end entry stays in the buffer; only the search for more clusters
      // stops.
      if (past_chain != SIZE_MAX && ends_folder(buffer.data() + at, s.cluster_bytes)) break;
      ++c;
      continue;
    }
    const chain_step step = map.next(c);
    if (step.kind == chain_step::NEXT) {
      c = step.cluster;
    } else if (step.kind == chain_step::BAD) {
      consecutive = true;
      ++c;
    } else if (step.kind == chain_step::FREE && !ends_folder(buffer.data() + at, s.cluster_bytes)) {
      // A deleted folder's chain is gone: its entries may go on in the free clusters after.
      past_chain = buffer.size();
      // With 4096-byte clusters, a deleted folder at cluster 50 whose FAT entry is 0 sets
      // past_chain to 4096. Entries found in cluster 51 then carry ENTRY_PAST_CHAIN, while those
      // of cluster 50 do not.
      ++c;
    } else {
      // Reached at the end of the chain, or at a free entry when the folder's end was already
      // read. Cluster 0 fails the loop condition.
      c = 0;
    }
  }
  if (!buffer.empty())
    fat_dir_entries_to_list(buffer.data(), buffer.size(), session->list_flags, list, past_chain);
  return result;
}

namespace {

// First clusters of every deleted entry on the volume, gathered once per session over the whole
// tree (deleted folders entered too), so that a guessed run can tell where another file starts.
void gather_deleted_starts(disk_record* disk, const partition_record* partition, dir_session* session) {
  fat_session& s = *private_of(session);
  // Set at the start, so a walk cut short by a stop request is not repeated, and the starts found
  // by then are used.
  s.starts_gathered = true;
  // Folder 0 is the root. Folders wait on this stack and are listed one at a time, so the depth of
  // the tree costs no recursion.
  std::vector<u32> folders{0};
  std::unordered_set<u32> entered{0};
  while (!folders.empty() && undelete_stop_requested == 0) {
    const u32 folder = folders.back();
    folders.pop_back();
    file_entry_list list;
    init_file_entry_list(&list);
    // The result is not needed: entries from a folder that could be read only in part still count.
    fat_list_directory(disk, partition, session, folder, &list);
    for (const file_entry* e = list.next; e != &list; e = e->next) {
      // These name the folder itself and its parent, which would be counted as further starts.
      if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
      if ((e->entry_flags & ENTRY_DELETED) != 0) ++s.deleted_starts[e->inode];
      // Each first cluster is entered once, which ends the walk even when damaged or deleted
      // folders point back at each other. Beyond the limit new folders are not entered, but their
      // own deleted entries are still counted.
      if ((e->mode & 0x10) != 0 && e->inode >= 2 && entered.size() < MAX_GATHERED_FOLDERS &&
          entered.insert(e->inode).second)
        folders.push_back(e->inode);
    }
    free_file_entry_list(&list);
  }
}

}  // namespace

int fat_copy(disk_record* disk, const partition_record* partition, dir_session* session, const file_entry* entry) {
  const fat_session& s = *private_of(session);
  const bool deleted = (entry->entry_flags & ENTRY_DELETED) != 0;
  // Walks the whole tree before the first deleted file is copied, so that copy may take noticeably
  // longer than the next ones. Live files do not need the starts.
  if (deleted && !s.starts_gathered) gather_deleted_starts(disk, partition, session);
  local_file out;
  if (!open_local_file(session->output_folder, session->current_path, &out)) return COPY_FAILED;
  engine_log_trace("fat_copy dst=%s first_cluster=%u size=%lu\n", out.path().c_str(), entry->inode,
                   static_cast<unsigned long>(entry->size));
  fat_cluster_map map(disk, partition, s);
  map.set_own_first(entry->inode);
  const cluster_copy_job job = {"fat_copy", entry->inode, s.last_cluster, s.cluster_bytes,
                                entry->size & 0xFFFFFFFFu, deleted, false, true};
  int result = copy_clusters(job, map, out);
  // Closing can fail after a copy that seemed complete, so the result is settled only here. The
  // message is left out when the copy had already failed.
  if (!out.close() && result != COPY_FAILED) {
    engine_log_error("fat_copy: failed to write data %s\n", out.path().c_str());
    result = COPY_FAILED;
  }
  // The check of the content can only lower an intact verdict; the other results pass unchanged.
  if (result == COPY_INTACT && copy_contradicts_format(out, job.size)) result = COPY_NOT_INTACT;
  return result;
}

// The gathered starts go with the session, so a newly opened one walks the tree again.
void close_fat_dir_session(dir_session* session) {
  delete private_of(session);
  session->fs_private = nullptr;
}
