/*
 * Finds deleted files by walking the MFT bitmap for records marked free, parsing each one and
 * rating how much of its data still lies in free clusters. Streams of records rated above zero are
 * handed to a callback, which either fills a list or sends messages to a window. Along the way the
 * clusters of the deleted records are noted as claims, sorted at the end so that a recovery can
 * look up overlaps. The session lock is taken around volume reads, not across the whole scan; it
 * is recursive because these functions nest.
 */
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"

#include <algorithm>
#include <vector>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/base/job_messages.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace {

constexpr int NTFS_FILE_TAG = 32;
constexpr u32 DIRECTORY_MODE = 040555;
constexpr u32 FILE_MODE = 0100444;
// Bytes of bitmap per read; one bit stands for one record, so a step covers 65536 records.
constexpr s64 BITMAP_STEP = 8192;
constexpr std::size_t PARENT_CACHE_BYTES = 8u << 20;

bool stopped(const std::atomic<int>* stop) { return stop != nullptr && stop->load() != 0; }

void fill_entry(file_entry* entry, const undelete_record& record, const data_stream& stream) {
  entry->inode = static_cast<u32>(record.record_number);
  entry->mode = record.is_directory ? DIRECTORY_MODE : FILE_MODE;
  // The larger of the two sizes is shown, and negative values from a damaged record become 0.
  entry->size = static_cast<u64>(std::max<s64>({stream.data_size, stream.initialised_size, 0}));
  entry->access_time = entry->modification_time = entry->change_time = record.date;
  const bool partial =
      record.preferred >= 0 && !record.names[static_cast<std::size_t>(record.preferred)].parent_reached_root;
  entry->entry_flags = partial ? u32{ENTRY_PARTIAL_PATH} : 0u;
}

// Record n as stored, fixups applied; false past the MFT or when it cannot be read.
bool read_mft_record(ntfs_session_private* v, u64 n, std::vector<u8>* copy) {
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  ntfs_volume* volume = v->volume;
  const u32 size = volume->mft_record_size;
  // Only the initialised part of the MFT holds records: 262144 bytes with a shift of 10 make 256
  // records, numbered 0 to 255.
  const u64 count = static_cast<u64>(volume->mft_na->initialized_size) >> volume->mft_record_size_bits;
  if (n >= count) return false;
  copy->assign(size, 0);
  // The multi-sector read applies the fixups and returns the number of whole records read, hence
  // the comparison with 1.
  return ntfs_attr_mst_pread(volume->mft_na, static_cast<s64>(n * size), 1, size, copy->data()) == 1;
}

// An extension record has no $STANDARD_INFORMATION: its runs take the time of the base record
// it names. A base that cannot be read gives the latest time, so the claim counts against all.
u64 claim_stamp(ntfs_session_private* v, const undelete_record& record) {
  if (record.base_record == 0 || record.base_record == record.record_number) return record.stamp;
  std::vector<u8> copy;
  undelete_record base;
  // Only the time stamp is wanted from the base record, so a cluster size of 0 is passed and no
  // unmapped tail is worked out.
  if (!read_mft_record(v, record.base_record, &copy) ||
      !parse_undelete_record(copy.data(), static_cast<u32>(copy.size()), record.base_record, 0, &base) ||
      base.stamp == 0)
    return ~u64{0};
  return base.stamp;
}

// Holes and unmapped runs own no clusters and are left out. A claim covers first up to, but not
// including, end.
void add_claims(ntfs_session_private* v, const undelete_record& record) {
  const u64 stamp = claim_stamp(v, record);
  for (const data_stream& stream : record.streams)
    for (const ntfs_run& run : stream.runs)
      if (run.lcn >= 0) v->claims.push_back({static_cast<u64>(run.lcn), run.lcn + run.length, stamp, record.record_number});
}

// Sorts by first cluster and stores the highest end seen so far. Claims 0-100, 10-20 and 200-210
// give 100, 100 and 210. A search going backwards can stop once this value is not above its own
// first cluster, since no earlier claim reaches that far.
void index_claims(ntfs_session_private* v) {
  std::sort(v->claims.begin(), v->claims.end(),
            [](const ntfs_cluster_claim& a, const ntfs_cluster_claim& b) { return a.first < b.first; });
  v->claim_end_max.resize(v->claims.size());
  u64 end = 0;
  for (std::size_t i = 0; i < v->claims.size(); ++i) v->claim_end_max[i] = end = std::max(end, v->claims[i].end);
}

}  // namespace

// With a null parents each folder record is read from the volume; a scan passes a cache, because
// many files share the same folders. The record itself is read past the cache in both cases.
bool read_undelete_record(ntfs_session_private* v, u64 n, undelete_record* record, parent_record_cache* parents) {
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  const record_source source = [v](u64 number, std::vector<u8>* copy) { return read_mft_record(v, number, copy); };
  std::vector<u8> copy;
  if (!source(n, &copy)) {
    engine_log_error("ERROR: Couldn't read MFT Record %lld.\n", static_cast<long long>(n));
    return false;
  }
  if (!parse_undelete_record(copy.data(), static_cast<u32>(copy.size()), n, v->volume->cluster_size, record))
    return false;
  if (parents == nullptr) {
    fill_parent_paths(record, source);
    return true;
  }
  fill_parent_paths(record, [&](u64 number, std::vector<u8>* parent) {
    const auto found = parents->records.find(number);
    if (found != parents->records.end()) {
      *parent = found->second;
      return true;
    }
    if (!source(number, parent)) return false;
    // Nothing is evicted: once the limit is reached, further folders still work but are read again
    // each time.
    if (parents->bytes + parent->size() <= PARENT_CACHE_BYTES) {
      parents->records.emplace(number, *parent);
      parents->bytes += parent->size();
    }
    return true;
  });
  return true;
}

// Returns the best percentage among the streams, 0 for directories and records without streams, -1
// for a null argument. It also sets each stream's own percent; encrypted and compressed streams
// stay at 0.
int recoverable_percentage(undelete_record* record, ntfs_session_private* v) {
  if (record == nullptr || v == nullptr) return -1;
  if (record->is_directory || record->streams.empty()) return 0;
  int best = 0;
  for (data_stream& stream : record->streams) {
    stream.percent = 0;
    if (stream.encrypted) {
      engine_log_debug("File is encrypted, recovery is impossible.\n");
      continue;
    }
    if (stream.compressed) {
      engine_log_debug("File is compressed, recovery not yet implemented.\n");
      continue;
    }
    if (stream.resident) {
      stream.percent = 100;
    } else if (stream.runs.empty()) {
      engine_log_debug("File has no runlist, hence no data.\n");
      continue;
    } else {
      // Counted in clusters: 6 free and 2 used give 75. Exactly 100 is kept for streams with no
      // used cluster; otherwise the result is capped at 99, even where rounding would reach 100.
      u64 used = 0, free = 0;
      for (const ntfs_run& run : stream.runs) {
        if (run.lcn == RUN_NOT_MAPPED) {
          used += run.length;
        } else if (run.lcn == RUN_HOLE) {
          free += run.length;
        } else {
          const s64 in_use = ntfs_clusters_in_use(v, static_cast<u64>(run.lcn), run.length, true);
          // If the bitmap lookup fails, the whole run counts as taken, so the rating errs on the
          // low side.
          const u64 taken = in_use < 0 ? run.length : static_cast<u64>(in_use);
          used += taken;
          free += run.length - taken;
        }
      }
      if (used + free == 0) {
        engine_log_error("ERROR: Unexpected error whilst calculating percentage for inode %lld\n",
                         static_cast<long long>(record->record_number));
        continue;
      }
      // Counted in floating point: free x 100 overflows for the largest runs.
      stream.percent = free == used + free ? 100 : std::min(99, static_cast<int>(100.0 * free / (used + free)));
    }
    best = std::max(best, stream.percent);
  }
  return best;
}

// Calls emit once per stream; emit takes over the entry and its name and must free them or pass
// them on. Returns false when the bitmap cannot be opened or read; a stopped scan returns true
// with what it found so far.
bool ntfs_undelete_scan(ntfs_session_private* v, const std::atomic<int>* stop,
                        const std::function<void(file_entry*)>& emit) {
  std::unique_lock<std::recursive_mutex> hold(v->lock);
  ntfs_attr* bitmap = v->volume->mftbmp_na;
  if (bitmap == nullptr) {
    engine_log_error("ERROR: Couldn't open $MFT/$BITMAP\n");
    return false;
  }
  const u64 record_count = static_cast<u64>(v->volume->mft_na->initialized_size) >> v->volume->mft_record_size_bits;
  const s64 bitmap_size = bitmap->initialized_size;
  // Released before the loop, so other users of the session can get in between the reads.
  hold.unlock();
  v->claims.clear();
  std::vector<u8> bytes(BITMAP_STEP);
  parent_record_cache parents;
  bool read_all = true;
  for (s64 offset = 0; offset < bitmap_size && !stopped(stop); offset += BITMAP_STEP) {
    s64 done;
    {
      const std::lock_guard<std::recursive_mutex> again(v->lock);
      done = ntfs_attr_pread(bitmap, offset, std::min(BITMAP_STEP, bitmap_size - offset), bytes.data());
    }
    if (done <= 0) {
      engine_log_error("ERROR: Couldn't read $MFT/$BITMAP\n");
      read_all = false;
      break;
    }
    for (s64 i = 0; i < done && !stopped(stop); ++i) {
      for (unsigned bit = 0; bit < 8 && !stopped(stop); ++bit) {
        // Bits count from the lowest: offset 8192, byte 3, bit 5 is record 65565.
        const u64 n = 8 * static_cast<u64>(offset + i) + bit;
        // The bitmap can have more bits than there are records. The jump leaves all three loops
        // but still reaches the indexing of the claims.
        if (n >= record_count) goto scanned;
        if ((bytes[static_cast<std::size_t>(i)] >> bit) & 1u) continue;
        undelete_record record;
        if (!read_undelete_record(v, n, &record, &parents)) continue;
        if ((record.flags & 1u) != 0) continue;  // the bitmap is behind the record itself
        // Done before the rating, so a record that is not listed, such as one whose data was
        // overwritten, still counts against others.
        add_claims(v, record);
        if (recoverable_percentage(&record, v) <= 0) continue;
        for (const data_stream& stream : record.streams) {
          if (stopped(stop)) break;
          file_entry* entry = engine_new<file_entry>();
          *entry = {};
          entry->name = engine_strdup(undelete_entry_name(record, stream).c_str());
          fill_entry(entry, record, stream);
          emit(entry);
        }
      }
    }
  }
scanned:
  // Also runs after a stop or a failed read, so claim_end_max matches the claims in length and
  // order.
  index_claims(v);
  return read_all;
}

// Returns the number of entries added, or -1 when the scan failed; entries found before the
// failure stay in the list, which is sorted in either case.
int ntfs_undelete_scan_to_list(ntfs_session_private* v, file_entry_list* list) {
  int count = 0;
  const bool read = ntfs_undelete_scan(v, nullptr, [&](file_entry* entry) {
    file_entry* added = add_file_entry(list, entry->name);
    added->inode = entry->inode;
    added->mode = entry->mode;
    added->size = entry->size;
    added->access_time = entry->access_time;
    added->modification_time = entry->modification_time;
    added->change_time = entry->change_time;
    added->entry_flags = entry->entry_flags;
    engine_free(entry->name);
    engine_free(entry);
    ++count;
  });
  file_entry_list_sort(list);
  engine_log_info("\nFiles with potentially recoverable content: %d\n", count);
  return read ? count : -1;
}

// Returns the opening result when it is not 0, then 0 for a scan that ran or was stopped, and -1
// for one that failed.
int ntfs_undelete_scan_job(disk_record* disk, partition_record* partition, job_window window) {
  undelete_stop_requested = 0;
  dir_session* session = engine_new<dir_session>();
  *session = {};
  const int opened = open_ntfs_dir_session(session, disk, partition, 2, &undelete_stop_requested);
  session->kind = 0;
  undelete_stop_requested = 0;
  if (opened != 0) {
    engine_free(session);
    return opened;
  }
  ntfs_session_private* v = ntfs_private_of(session);
  // Each block carries the session and v along with the entry. Once sent, it is not freed here,
  // and the session stays open when the job returns because the blocks point to it.
  const bool read = ntfs_undelete_scan(v, &undelete_stop_requested, [&](file_entry* entry) {
    job_message_block* block = engine_new<job_message_block>();
    *block = {disk, partition, session, entry, v, NTFS_FILE_TAG};
    if (window != nullptr) {
      send_job_message(window, WM_UNDELETE_NTFS_FILE, 0, reinterpret_cast<std::intptr_t>(block));
      return;
    }
    engine_free(entry->name);
    engine_free(entry);
    engine_free(block);
  });
  return read ? 0 : -1;
}
