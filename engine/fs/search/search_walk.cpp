#include "engine/fs/search/search_walk.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/md_raid.h"
#include "engine/fs/search/boot_sector_sizes.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/search/search_hints.h"
#include "engine/fs/search/search_locations.h"
#include "engine/fs/search/search_probes.h"
#include "engine/fs/search/search_reader.h"
#include "engine/fs/search/search_results.h"
#include "engine/fs/search/zero_stretch.h"

bool search_type_known(const disk_record* disk, const partition_record* partition) {
  const partition_scheme* scheme = disk->scheme;
  if (scheme->is_type_known == nullptr) return partition->upart_type != UP_UNK;
  return scheme->is_type_known(partition) != 0;
}

void request_search_stop() { search_stop_requested = 1; }

namespace {

constexpr u64 MIB = 1048576;
constexpr int STEP_COUNT = 14;
constexpr int HINTS_NONE = 0;
constexpr int HINTS_ONLY = 1;
constexpr int HINTS_END = 3;

bool boot_signature(const u8* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Whether the look at the signature bytes lets a stretch of zeros through.
bool zeros_recognisable() {
  static const bool recognisable = [] {
    const std::vector<u8> zeros(SEARCH_SPAN_BYTES);
    return search_signatures_possible(zeros.data(), true);
  }();
  return recognisable;
}

// The bytes a location's look takes: the whole span where every probe runs, else the backup finders'.
u32 look_bytes(bool probe_all) { return probe_all ? SEARCH_SPAN_BYTES : SEARCH_BACKUP_BYTES; }

// Everything one search owns; nothing is shared with another search.
class partition_walk {
 public:
  explicit partition_walk(const search_walk_request& r)
      : disk_(r.disk),
        verbose_(r.verbose),
        dump_(r.dump),
        fast_(r.fast_mode),
        window_(r.window),
        quick_(r.quick),
        pc_(r.disk->scheme == &scheme_i386),
        s_(r.disk->sector_size),
        heads_(r.disk->geometry.heads),
        spt_(r.disk->geometry.sectors_per_track),
        locations_visited_(r.locations_visited),
        sector_sizes_(r.sector_sizes),
        reader_(r.disk, r.cached_reads) {}

  partition_list* run(const partition_list* hints);

 private:
  struct position {
    u64 sector;  // 1-based within the track
    u64 head;
    u64 cylinder;
  };
  position position_of(u64 offset) const {
    const u64 lba = offset / s_;
    return {lba % spt_ + 1, lba / spt_ % heads_, lba / spt_ / heads_};
  }
  void progress(u64 cylinder);
  bool nothing_to_recognise(bool probe_all, bool probe_md);
  void pass_settled();
  int run_steps(int* step, const position& at, bool probe_all, bool probe_md);
  int step_md(bool probe_md);
  void found(int* step, bool* done);
  bool keep(const partition_record* candidate);
  void add_md_hints(const partition_record* p);
  void advance();
  bool stop_requested() const { return !quick_ && search_stop_requested.load() == 1; }

  disk_record* disk_;
  int verbose_;
  int dump_;
  int fast_;
  job_window window_;
  bool quick_;
  bool pc_;
  u64 s_;
  u64 heads_;
  u64 spt_;
  u64 min_ = 0;
  u64 max_ = 0;
  u64 cylinder_bytes_ = 0;
  u64 location_ = 0;
  u32 last_cylinder_ = 0;
  int hints_mode_ = HINTS_NONE;
  bool ended_ = false;
  u64* locations_visited_;
  boot_sector_sizes* sector_sizes_;
  search_reader reader_;
  zero_stretch zeros_;
  search_location_rules rules_{};
  search_hint_list search_hints_{};
  search_hint_list md_hints_{};
  partition_record* work_ = nullptr;
  partition_list* result_ = nullptr;
  partition_list* beyond_ = nullptr;
};

partition_list* partition_walk::run(const partition_list* hints) {
  // Locations, tracks and cylinders all need a geometry.
  if (s_ < 512 || s_ % 512 != 0 || heads_ == 0 || spt_ == 0) {
    engine_log_error("search_part: no usable geometry (sector size %llu, %llu heads, %llu sectors)\n",
                     static_cast<unsigned long long>(s_), static_cast<unsigned long long>(heads_),
                     static_cast<unsigned long long>(spt_));
    return nullptr;
  }
  const partition_scheme* scheme = disk_->scheme;
  min_ = scheme == &scheme_gpt ? 2 * s_ + 16384 : (pc_ || scheme == &scheme_humax) ? s_ : 0;
  // Past 64 bits there is a single cylinder.
  if (!multiply_u64(heads_ * spt_, s_, &cylinder_bytes_)) cylinder_bytes_ = ~u64{0};
  u64 rounded = 0;
  if (!multiply_u64(disk_->disk_size / cylinder_bytes_ + 1, cylinder_bytes_, &rounded)) rounded = ~u64{0};
  max_ = rounded > disk_->real_size ? rounded : disk_->real_size;

  for (const partition_list* node = hints; node != nullptr; node = node->next) {
    if (node == hints && stop_requested()) return nullptr;
    search_hint_insert(&search_hints_, node->part->part_offset);
  }
  text_buffer_reset();
  engine_log_info("\nsearch_part()\n");
  engine_log_info("%s\n", disk_->describe(disk_));
  location_ = min_;
  search_add_default_hints(disk_, &search_hints_);
  search_location_init(&rules_, disk_, s_, fast_);
  if (stop_requested()) return nullptr;

  work_ = create_partition_record(scheme);
  while (hints_mode_ != HINTS_END && !ended_ && location_ < max_) {
    reader_.set_floor(location_);
    if (locations_visited_ != nullptr) ++*locations_visited_;
    const position at = position_of(location_);
    progress(at.cylinder);
    const bool hinted = search_hints_reach(&search_hints_, location_);
    const bool probe_md = search_hints_reach(&md_hints_, location_);
    const bool aligned = pc_ ? (at.sector == 1 && (at.head <= 2 || fast_ > 1)) || location_ % MIB == 0
                             : location_ % s_ == 0;
    const bool probe_all = hinted || aligned;
    if (nothing_to_recognise(probe_all, probe_md)) {
      pass_settled();
      advance();
      continue;
    }
    int step = 0;
    bool done = false;
    while (!done) {
      const int res = run_steps(&step, at, probe_all, probe_md);
      if (res > 0) {
        found(&step, &done);
        continue;
      }
      // A failed read at or past the device's end ends the walk after this location.
      if (res < 0 && location_ >= disk_->real_size) ended_ = true;
      done = true;
    }
    if (!ended_) advance();
  }
  if (fast_ > 0 && !quick_) result_ = ntfs_backup_pass(disk_, result_, verbose_, dump_, min_, max_);
  if (quick_ && beyond_ != nullptr) report_partitions_beyond_disk(disk_, beyond_);
  partition_list_free(beyond_);
  engine_free(work_);
  return result_;
}

void partition_walk::progress(u64 cylinder) {
  if (window_ == nullptr || static_cast<u32>(cylinder) == last_cylinder_) return;
  if (heads_ <= 1 && cylinder % 32768 != 0) return;
  const u32 cylinders = disk_->geometry.cylinders;
  // Without a cylinder count the share of the walk done stands in.
  const u64 percent = cylinders != 0 ? cylinder * 100 / cylinders : location_ / (max_ / 100 + 1);
  char text[1024];
  std::snprintf(text, sizeof text, "%5u,%u ,%02u%%", static_cast<unsigned>(cylinder), cylinders - 1,
                static_cast<unsigned>(percent));
  send_job_message(window_, WM_DEEP_SEARCH_PROGRESS, reinterpret_cast<std::uintptr_t>(text),
                   static_cast<std::intptr_t>(percent));
  last_cylinder_ = static_cast<u32>(cylinder);
  if (verbose_ == 5) hints_mode_ = HINTS_ONLY;
}

// Most locations hold nothing a probe could recognise: one look at the identifying bytes of every
// probe settles that, and the steps run only where it does not. Where those bytes cannot all be
// read, the steps run and meet the failed read themselves.
// Where those bytes are all zero the answer is the one for zeros, worked out once.
bool partition_walk::nothing_to_recognise(bool probe_all, bool probe_md) {
  if (probe_md || fast_ > 1 || !reader_.cached()) return false;
  const u32 count = look_bytes(probe_all);
  const u8* at = reader_.bytes(location_, count);
  if (at == nullptr) return false;
  if (!zeros_recognisable() &&
      zeros_.covers(location_, at, count, probe_all ? SEARCH_SIGNATURE_BYTES : SEARCH_BACKUP_BYTES))
    return true;
  return !search_signatures_possible(at, probe_all);
}

// After a location with nothing to recognise: the locations that follow it in the same cylinder,
// before the next hint, whose bytes all lie in the stretch of zeros already compared and can be
// read, are visited and counted here, each as the loop would, without its per-location work.
void partition_walk::pass_settled() {
  if (hints_mode_ != HINTS_NONE || pc_ || zeros_recognisable()) return;
  const u64 hint = search_hint_after(&search_hints_, location_);
  const u64 md_hint = search_hint_after(&md_hints_, location_);
  // Where a cylinder ends the progress may speak.
  u64 cylinder_end = 0;
  if (!multiply_u64(location_ / cylinder_bytes_ + 1, cylinder_bytes_, &cylinder_end)) cylinder_end = ~u64{0};
  while (!stop_requested()) {
    const u64 next = search_location_next(&rules_, location_);
    if (next == SEARCH_NO_LOCATION || next <= location_ || next >= hint || next >= md_hint || next >= cylinder_end ||
        next >= max_ || !zeros_.known(next, SEARCH_SIGNATURE_BYTES))
      return;
    reader_.set_floor(next);
    // Short of a hint, a location off the PC rules probes all where it is sector-aligned.
    if (reader_.bytes(next, look_bytes(next % s_ == 0)) == nullptr) return;
    location_ = next;
    if (locations_visited_ != nullptr) ++*locations_visited_;
  }
}

// A Linux md member's superblock at the location: the member starts where the superblock says.
int partition_walk::step_md(bool probe_md) {
  if (!probe_md && fast_ <= 1) return 0;
  const u8* a = reader_.bytes(location_, 4096);
  if (a == nullptr) return 0;
  u8 superblock[4096];
  std::memcpy(superblock, a, sizeof superblock);
  if (build_md_partition(disk_, superblock, work_, verbose_, dump_) != 0) return 0;
  const bool big = superblock[0] == 0xA9 && superblock[1] == 0x2B && superblock[2] == 0x4E && superblock[3] == 0xFC;
  const u32 major = big ? be32(superblock + 4) : le32(superblock + 4);
  u64 back = 0;
  if (major == 0) {
    // Version 0.90 lies in the last 64 KiB-aligned 64 KiB of its member.
    const u64 sectors = work_->part_size / 512 / 128 * 128;
    if (sectors < 128) return 0;
    back = 512 * (sectors - 128);
  } else {
    const u64 own = big ? be64(superblock + 144) : le64(superblock + 144);
    if (own > location_ / 512) return 0;
    back = 512 * own;
  }
  if (back > location_) return 0;
  work_->part_offset = location_ - back;
  return 1;
}

int partition_walk::run_steps(int* step, const position& at, bool probe_all, bool probe_md) {
  work_->part_offset = location_;
  work_->part_size = 0;
  int res = 0;
  const u64 l = location_;
  const bool none = disk_->scheme == &scheme_none;
  for (; *step < STEP_COUNT; ++*step) {
    if (res > 0) break;
    switch (*step) {
      case 0:
        res = step_md(probe_md);
        break;
      case 1:
        if (pc_ ? (at.sector == 7 && (at.head <= 2 || fast_ > 1)) || l % MIB == 3072
                : l % s_ == 3072 || (none && l == 3072))
          res = find_fat_backup_boot(reader_, disk_, work_, verbose_, dump_);
        break;
      case 2:
        if (pc_ ? (at.sector == 13 && (at.head <= 2 || fast_ > 1)) || l % MIB == 12 * s_ : l % s_ == 12 * s_)
          res = find_exfat_backup_boot(reader_, disk_, work_);
        break;
      case 3:
      case 4: {
        const bool last_sector = pc_ ? (at.sector == spt_ && (at.head == heads_ - 1 || fast_ > 1)) ||
                                           l % MIB == MIB - 512
                                     : l % s_ == s_ - 512 && l > 0;
        if (!last_sector) break;
        res = *step == 3 ? find_ntfs_backup_boot(reader_, disk_, work_, verbose_, dump_)
                         : find_hfs_backup_header(reader_, disk_, work_, verbose_, dump_);
        break;
      }
      case 5:
        // The superblock backups of ext2/3/4 have no recogniser: nothing to read here.
        if (!probe_all) {
          *step = STEP_COUNT;
          return res;
        }
        break;
      case 6: {
        const u8* b = reader_.bytes(l, SEARCH_BLOCK_BYTES);
        if (b != nullptr && sector_sizes_ != nullptr) note_boot_sector(sector_sizes_, b);
        res = b == nullptr ? -1 : search_type_2(b, disk_, work_, verbose_, dump_);
        break;
      }
      case 7:
      case 8:
        if (res == 0) {
          const u8* b = reader_.bytes(l, SEARCH_BLOCK_BYTES);
          if (b != nullptr)
            res = *step == 7 ? search_type_1(b, disk_, work_, verbose_, dump_)
                             : search_type_0(b, disk_, work_, verbose_, dump_);
        }
        break;
      default: {
        // Steps 9 to 13: the groups that read at their own distance from the location.
        using group = int (*)(search_reader&, disk_record*, partition_record*, int, int);
        static constexpr group groups[] = {search_type_8, search_type_16, search_type_64, search_type_128,
                                           search_type_2048};
        res = groups[*step - 9](reader_, disk_, work_, verbose_, dump_);
        break;
      }
    }
  }
  return res;
}

// The partition the steps built: listed (or set aside when it ends past the disk), then the
// walk either goes on with the next step or skips the partition's inside.
void partition_walk::found(int* step, bool* done) {
  partition_record* p = work_;
  p->status = STATUS_REMOVED;
  log_found_partition(disk_, p, LOG_INFO);
  text_buffer_add("%s\n", describe_partition(0, disk_, p));
  u64 end = 0;
  const bool placed = p->part_size > 1 && p->part_offset >= min_ &&
                      add_u64(p->part_offset, p->part_size - 1, &end);
  if (placed && search_type_known(disk_, p) && keep(p)) {
    if (p->upart_type != UP_MD && p->upart_type != UP_MD1 && hints_mode_ == HINTS_NONE) add_md_hints(p);
    partition_record* copy = create_partition_record(disk_->scheme);
    copy_partition_record(p, copy);
    int already_listed = 0;
    if (end > max_) {
      beyond_ = partition_list_insert(beyond_, copy, 0, &already_listed);
      if (verbose_ > 0)
        engine_log_warning("This partition ends after the disk limits. (start=%lu, size=%lu, end=%lu, disk end=%lu)\n",
                           static_cast<unsigned long>(p->part_offset / s_), static_cast<unsigned long>(p->part_size / s_),
                           static_cast<unsigned long>(end / s_), static_cast<unsigned long>(disk_->disk_size / s_));
      else
        engine_log_warning("This partition ends after the disk limits.\n");
    } else {
      result_ = partition_list_insert(result_, copy, 0, &already_listed);
      const u64 e = p->part_offset + p->part_size;
      const u64 t = spt_ * s_;
      search_hint_insert(&search_hints_, e);
      search_hint_insert(&search_hints_, e + t);
      if (e % t != 0) {
        const u64 next_track = (e / t + 1) * t;
        search_hint_insert(&search_hints_, next_track);
        search_hint_insert(&search_hints_, next_track + t);
      }
      if (fast_ == 0 && e - s_ > location_) {
        location_ = e - s_;
        *step = 0;
        *done = true;
      }
    }
    if (already_listed) engine_free(copy);
  } else if (verbose_ > 0) {
    engine_log_warning("Partition not added.\n");
  }
  reset_partition_record(work_, disk_->scheme);
}

// A candidate whose boot sector is that of a listed partition around it is a copy of that one.
bool partition_walk::keep(const partition_record* candidate) {
  const u64 candidate_end = candidate->part_offset + candidate->part_size;
  u8 own[512];
  bool have_own = false;
  for (const partition_list* node = result_; node != nullptr; node = node->next) {
    const partition_record* q = node->part;
    if (q->part_offset > candidate->part_offset || q->part_offset + q->part_size < candidate_end) continue;
    if (q->part_offset == candidate->part_offset && q->part_size == candidate->part_size) continue;
    if (!have_own) {
      if (!read_whole(disk_, own, sizeof own, candidate->part_offset + candidate->boot_offset) || !boot_signature(own))
        return true;
      have_own = true;
    }
    u8 listed[512];
    if (read_whole(disk_, listed, sizeof listed, q->part_offset + q->boot_offset) &&
        std::memcmp(own, listed, sizeof own) == 0)
      return false;
  }
  return true;
}

// Where a Linux md 0.90 superblock would lie for a member holding about 1/f of the partition.
void partition_walk::add_md_hints(const partition_record* p) {
  for (u64 f = 6; f >= 1; --f) {
    for (u64 k = 0; k < 68; ++k) {
      const u64 sum = p->part_size / f + k * 65536;
      if (sum == 0) continue;
      const u64 v = (sum - 1) / 65536 * 65536;
      const u64 sectors = v / 512 / 128 * 128;
      if (sectors < 128) continue;
      u64 offset = 0;
      if (add_u64(p->part_offset, 512 * (sectors - 128), &offset)) search_hint_insert(&md_hints_, offset);
    }
  }
}

void partition_walk::advance() {
  if (hints_mode_ == HINTS_ONLY) {
    const u64 next = search_hint_after(&search_hints_, location_);
    if (next == ~u64{0})
      hints_mode_ = HINTS_END;
    else
      location_ = next;
  } else {
    u64 next = search_location_next(&rules_, location_);
    const u64 hint = search_hint_after(&search_hints_, location_);
    const u64 md_hint = search_hint_after(&md_hints_, location_);
    if (hint < next) next = hint;
    if (md_hint < next) next = md_hint;
    if (next == SEARCH_NO_LOCATION || next <= location_) {
      // Past the last offset there is nothing left to visit.
      if (location_ > ~u64{0} - s_) ended_ = true;
      next = location_ + s_;
    }
    location_ = next;
  }
  if (stop_requested()) ended_ = true;
}

}  // namespace

partition_list* search_walk(const search_walk_request& request) {
  partition_walk walk(request);
  return walk.run(request.hints);
}

partition_list* search_part(disk_record* disk, const partition_list* hints, int verbose, int dump, int fast_mode,
                            job_window window) {
  return search_walk({disk, hints, verbose, dump, fast_mode, window, false, true});
}

partition_list* search_part_quick(disk_record* disk, const partition_list* hints) {
  return search_walk({disk, hints, 5, 0, 0, nullptr, true, true});
}
