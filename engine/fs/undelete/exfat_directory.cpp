// The exFAT session: boot-sector geometry checked at open, folders read whole along their chain or
// run, the allocation bitmap loaded when a deleted file is first copied.
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/time_convert.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/undelete/cluster_copy.h"
#include "engine/fs/undelete/copy_verdict.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/exfat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_output.h"

namespace {

// The limit keeps last_cluster, which is count + 1, at 0xFFFFFFF6 or below. It therefore fits a
// u32, and no valid cluster number can be taken for END_OF_CHAIN.
constexpr u32 MAX_CLUSTER_COUNT = 0xFFFFFFF5;
// Bitmaps of larger volumes are not loaded: their deleted files are copied without the check.
constexpr u64 MAX_BITMAP_BYTES = 64ull << 20;
constexpr u32 FAT_ENTRY_MASK = 0xFFFFFFFF;
constexpr u32 END_OF_CHAIN = 0xFFFFFFFF;

// Allocated by open_exfat_dir_session and owned by the dir_session from then on, until
// close_exfat_dir_session deletes it. Listing fills streams and copying reads them, so a copy
// knows of a run only if the entry's folder was listed in the same session.
struct exfat_session {
  u8 boot[512];
  u32 sector_bytes;
  u32 cluster_bytes;
  u32 last_cluster;  // ClusterCount + 1
  u64 fat_offset;    // bytes from the partition's start
  // Chain or run of each listed entry, by first cluster and length.
  std::map<std::pair<u32, u64>, exfat_stream> streams;
  bool bitmap_tried = false;
  // The lowest bit of byte 0 stands for cluster 2. Empty means not loaded or not usable, and
  // in_use then answers -1 for every cluster.
  std::vector<u8> bitmap;
};

exfat_session* private_of(dir_session* session) { return static_cast<exfat_session*>(session->fs_private); }

// Keeps a reference to the session, which must outlive the map. One FAT sector is cached, so a
// chain through neighbouring entries does not read the disk for each link.
class exfat_cluster_map : public undelete_cluster_map {
 public:
  exfat_cluster_map(disk_record* disk, const partition_record* partition, const exfat_session& s)
      : disk_(disk), partition_(partition), s_(s), sector_(s.sector_bytes) {}

  chain_step next(u32 cluster) override {
    // With 512-byte sectors, cluster 200 lies 800 bytes into the FAT: its second sector, byte 288.
    const u64 byte = s_.fat_offset + 4ull * cluster;
    const u64 sector = byte / s_.sector_bytes;
    if (sector != loaded_) {
      if (!read_whole(disk_, sector_.data(), s_.sector_bytes, partition_->part_offset + sector * s_.sector_bytes)) {
        engine_log_error("get_next_cluster read error\n");
        // The failed read may have overwritten part of the buffer, so the cached sector is
        // forgotten and the next call reads again.
        loaded_ = ~u64{0};
        return {chain_step::READ_ERROR, 0};
      }
      loaded_ = sector;
    }
    const u32 value = le32(sector_.data() + byte % s_.sector_bytes) & FAT_ENTRY_MASK;
    // Both ends are checked here, so a NEXT step always names a cluster inside the volume. The
    // value 1, or one above last_cluster that is not the end mark, comes out as BAD.
    if (value >= 2 && value <= s_.last_cluster) return {chain_step::NEXT, value};
    if (value == END_OF_CHAIN) return {chain_step::END, 0};
    if (value == 0) return {chain_step::FREE, 0};
    return {chain_step::BAD, 0};
  }
  int in_use(u32 cluster) override {
    // Cluster 10 is bit 8: byte 1, lowest bit. The subtraction is done in 64 bits, so clusters 0
    // and 1 wrap to a huge index that the size check turns into -1.
    const u64 bit = cluster - 2ull;
    if (bit / 8 >= s_.bitmap.size()) return -1;
    return (s_.bitmap[bit / 8] >> (bit % 8)) & 1;
  }
  bool read(u32 cluster, u8* buffer) override {
    return read_whole(disk_, buffer, s_.cluster_bytes, partition_->part_offset + exfat_cluster_offset(s_.boot, cluster));
  }
  // Deleted exFAT files copy by their own run or never count as intact: no other start matters.
  bool starts_other_file(u32) override { return false; }

 private:
  disk_record* disk_;
  const partition_record* partition_;
  const exfat_session& s_;
  std::vector<u8> sector_;
  u64 loaded_ = ~u64{0};
};

// Fills the session's derived sizes from its boot sector. The shift count in byte 108 is used only
// after exfat_cluster_bytes has given a non-zero size.
bool usable_geometry(exfat_session* s) {
  const u8* b = s->boot;
  s->cluster_bytes = exfat_cluster_bytes(b);
  const u32 count = le32(b + 92);
  if (s->cluster_bytes == 0 || count == 0 || count > MAX_CLUSTER_COUNT) return false;
  s->sector_bytes = u32{1} << b[108];
  s->last_cluster = count + 1;
  s->fat_offset = static_cast<u64>(le32(b + 80)) * s->sector_bytes;
  const u64 fat_bytes = static_cast<u64>(le32(b + 84)) * s->sector_bytes;
  // Entries 0 and 1 come before the first cluster's, hence the + 2: 1000 clusters need 4008 bytes
  // of FAT. This lets next look up any cluster up to last_cluster without leaving the FAT.
  return s->fat_offset != 0 && fat_bytes >= (static_cast<u64>(count) + 2) * 4;
}

// Reads a folder (or the bitmap file) whole: along its run when it has no FAT chain, else along
// the chain; at most limit bytes. False when a cluster could not be read.
bool read_chain(exfat_cluster_map& map, const exfat_session& s, u32 first, u64 limit, bool run,
                std::vector<u8>* out) {
  // A chain that loops back ends at the first repeated cluster, and what was read up to there
  // counts as a success.
  std::unordered_set<u32> seen;
  for (u32 c = first; c >= 2 && c <= s.last_cluster && out->size() < limit && undelete_stop_requested == 0;) {
    if (!seen.insert(c).second) break;
    const std::size_t at = out->size();
    out->resize(at + s.cluster_bytes);
    if (!map.read(c, out->data() + at)) {
      out->resize(at);
      return false;
    }
    if (run) {
      ++c;
      continue;
    }
    const chain_step step = map.next(c);
    // Any step but NEXT, a FAT read error included, ends the loop through c = 0 and still returns
    // true. A caller that needs an exact length has to compare sizes, as load_bitmap does.
    c = step.kind == chain_step::NEXT ? step.cluster : 0;
  }
  // Whole clusters are read, so the last may overshoot: a limit of 5000 with 4096-byte clusters
  // reads 8192 bytes and keeps 5000.
  if (out->size() > limit) out->resize(limit);
  return true;
}

void load_bitmap(disk_record* disk, const partition_record* partition, exfat_session& s) {
  // Set before anything can fail, so a volume without a usable bitmap is tried once and not again
  // for each deleted file.
  s.bitmap_tried = true;
  exfat_cluster_map map(disk, partition, s);
  std::vector<u8> root;
  if (!read_chain(map, s, le32(s.boot + 96), EXFAT_DIRECTORY_MAX_BYTES, false, &root)) return;
  // The list is thrown away: the root is decoded only for the bitmap's cluster and length in
  // extras.
  file_entry_list list;
  init_file_entry_list(&list);
  exfat_directory_extras extras;
  exfat_dir_entries_to_list(root.data(), root.size(), 0, &list, &extras);
  free_file_entry_list(&list);
  // last_cluster - 1 is the cluster count, at one bit each and rounded up: 1001 clusters need 126
  // bytes.
  const u64 needed = (static_cast<u64>(s.last_cluster) - 1 + 7) / 8;
  if (extras.bitmap_cluster == 0 || extras.bitmap_length < needed || needed > MAX_BITMAP_BYTES) {
    engine_log_error("exFAT: no usable allocation bitmap.\n");
    return;
  }
  // The bitmap's FAT entries may be left empty when it lies in one run.
  std::vector<u8> bitmap;
  bool read = read_chain(map, s, extras.bitmap_cluster, needed, false, &bitmap);
  if (read && bitmap.size() < needed) {
    // read_chain appends and measures its limit against the whole buffer, so the short first
    // attempt must go before the run is read.
    bitmap.clear();
    read = read_chain(map, s, extras.bitmap_cluster, needed, true, &bitmap);
  }
  if (read && bitmap.size() == needed)
    s.bitmap = std::move(bitmap);
  else
    engine_log_error("exFAT: Can't read the allocation bitmap.\n");
}

}  // namespace

int open_exfat_dir_session(const partition_record* partition, dir_session* session, disk_record* disk,
                           int verbosity) {
  init_dos_timezone();
  auto* s = new exfat_session();
  if (!read_whole(disk, s->boot, sizeof s->boot, partition->part_offset)) {
    engine_log_error("Can't read exFAT boot sector.\n");
    delete s;
    return -1;
  }
  if (le16(s->boot + 510) != 0xAA55 || std::memcmp(s->boot + 3, "EXFAT   ", 8) != 0) {
    engine_log_error("Not an exFAT boot sector.\n");
    delete s;
    return -1;
  }
  if (!usable_geometry(s)) {
    engine_log_error("exFAT: Can't list files, bad boot sector geometry.\n");
    delete s;
    return -1;
  }
  start_dir_session(session, verbosity, LIST_DELETED,
                    {exfat_list_directory, exfat_copy, close_exfat_dir_session}, s);
  return 0;
}

int exfat_list_directory(disk_record* disk, const partition_record* partition, dir_session* session,
                         u32 first_cluster, file_entry_list* list) {
  exfat_session& s = *private_of(session);
  if (first_cluster == 0xFFFFFFFF) return 0;
  const u32 c = first_cluster < 2 ? le32(s.boot + 96) : first_cluster;
  // A folder listed before as an entry has a known run or length.
  u64 limit = EXFAT_DIRECTORY_MAX_BYTES;
  bool run = false;
  // Only the cluster is known here, not the length that completes the key, so the search starts at
  // length 0 and lands on the shortest stream recorded for c. If that is no folder, the FAT chain
  // is followed up to the format's limit.
  const auto known = s.streams.lower_bound({c, 0});
  if (first_cluster >= 2 && known != s.streams.end() && known->first.first == c && known->second.directory) {
    run = known->second.no_fat_chain;
    if (known->second.length < limit) limit = known->second.length;
  }
  exfat_cluster_map map(disk, partition, s);
  std::vector<u8> buffer;
  int result = 0;
  if (!read_chain(map, s, c, limit, run, &buffer)) {
    engine_log_error("exFAT: Can't read directory cluster.\n");
    result = -1;
  } else if (buffer.size() >= EXFAT_DIRECTORY_MAX_BYTES) {
    engine_log_warning("exFAT: folder at cluster %u cut at %llu bytes.\n", c,
                       static_cast<unsigned long long>(buffer.size()));
  }
  exfat_directory_extras extras;
  exfat_dir_entries_to_list(buffer.data(), buffer.size(), session->list_flags, list, &extras);
  // Kept for later calls: a subfolder finds its run here when it is listed, and exfat_copy looks
  // up its file by the same cluster and size.
  for (const exfat_stream& stream : extras.streams) s.streams[{stream.first_cluster, stream.length}] = stream;
  return result;
}

int exfat_copy(disk_record* disk, const partition_record* partition, dir_session* session, const file_entry* entry) {
  exfat_session& s = *private_of(session);
  const bool deleted = (entry->entry_flags & ENTRY_DELETED) != 0;
  if (deleted && !s.bitmap_tried) load_bitmap(disk, partition, s);
  local_file out;
  if (!open_local_file(session->output_folder, session->current_path, &out)) return COPY_FAILED;
  engine_log_trace("exfat_copy dst=%s first_cluster=%u size=%llu\n", out.path().c_str(), entry->inode,
                   static_cast<unsigned long long>(entry->size));
  const auto known = s.streams.find({entry->inode, entry->size});
  const bool run = known != s.streams.end() && known->second.no_fat_chain;
  exfat_cluster_map map(disk, partition, s);
  const cluster_copy_job job = {"exfat_copy", entry->inode, s.last_cluster, s.cluster_bytes,
                                entry->size, deleted, run, false};
  int result = copy_clusters(job, map, out);
  // The output is closed whatever the copy gave, and a failing close overrides any better result.
  if (!out.close() && result != COPY_FAILED) {
    engine_log_error("exfat_copy: no space left on destination.\n");
    result = COPY_FAILED;
  }
  // A deleted file that had a FAT chain: the chain is gone or may be another file's since.
  if (result == COPY_INTACT && deleted && !run) {
    engine_log_warning("exfat_copy: %s had a FAT chain; its clusters are a guess.\n", out.path().c_str());
    result = COPY_NOT_INTACT;
  }
  if (result == COPY_INTACT && copy_contradicts_format(out, job.size)) result = COPY_NOT_INTACT;
  return result;
}

// Clearing the pointer means that a second close deletes a null pointer, which does nothing.
void close_exfat_dir_session(dir_session* session) {
  delete private_of(session);
  session->fs_private = nullptr;
}
