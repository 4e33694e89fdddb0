/*
 * Walks the FAT entries of a volume in cluster order, holding one buffer per FAT copy for the
 * sector in hand. When an entry falls in a new sector, tally settles the verdict on the sector
 * just left, read loads the new one from each copy and compares the raw bytes, and check_entry
 * then judges the entries in those buffers. Counts of sound sectors build up in fat_copy over the
 * walk and help to name the better copy when two sound ones differ. The root directory scan stands
 * apart from this walk.
 */
#include "engine/fs/fat_repair/fat_table_check.h"

#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/fat_repair/fat_rebuild.h"

namespace {

// The values index counts and by_status, so they must stay 0 to 2.
enum sector_status : unsigned { UNREADABLE = 0, DAMAGED = 1, SOUND = 2 };
enum decision { UNDECIDED, NO_CORRECTION };
constexpr u64 NO_SECTOR = 1234;  // what the walk starts from: the first tally counts every FAT sound

struct fat_copy {
  std::vector<u8> buffer;
  unsigned status = SOUND;
  unsigned counts[3] = {0, 0, 0};
  // Once set it stays set for the whole walk, so a copy gets at most one "doesn't correct" line
  // however many of its sectors are bad.
  decision decided = UNDECIDED;
};

struct table_walk {
  disk_record* disk;
  const partition_record* partition;
  int verbose;
  int kind;
  fat_layout layout;
  u64 last_cluster;
  std::vector<fat_copy> fats;
  // Describes the bytes as they came from the disk: read sets it before check_entry patches the
  // buffers.
  bool mismatch = false;
  bool needs_work = false;

  // Counted in sectors from the partition's start, with fat from 0 although the log numbers FATs
  // from 1. The cast keeps the product from wrapping at 32 bits.
  u64 fat_sector(unsigned fat, u64 index) const { return layout.reserved + fat * static_cast<u64>(layout.fat_length) + index; }

  // The better of the current choice and a candidate: more sound sectors, or as many and the
  // candidate's sector still looks like a FAT sector.
  unsigned prefer(unsigned current, unsigned candidate) const {
    const unsigned a = fats[current].counts[SOUND];
    const unsigned b = fats[candidate].counts[SOUND];
    if (b > a) return candidate;
    u64 index = 0;
    if (b == a && guess_fat_sector_index(fats[candidate].buffer.data(), kind == UP_FAT12, kind == UP_FAT16,
                                         kind == UP_FAT32, &index, disk->sector_size) != 0)
      return candidate;
    return current;
  }

  // Must run before read replaces the buffers and statuses it judges. The sector in hand is added
  // to counts first, so it already weighs in when prefer compares the copies.
  void tally(u64 index, bool last) {
    unsigned by_status[3] = {0, 0, 0};
    unsigned good = 0;
    for (unsigned i = 0; i < fats.size(); ++i) {
      ++by_status[fats[i].status];
      ++fats[i].counts[fats[i].status];
      if (fats[i].status == SOUND) good = i;
    }
    // There are at most two FATs, so this means both are sound yet differ. With 5 sound sectors in
    // FAT1 and 7 in FAT2, good becomes 1.
    if (mismatch && by_status[SOUND] > 1) {
      if (!last) {
        good = prefer(0, 1);
      } else {
        // Here good starts as the last sound copy, so FAT1 is the candidate and FAT2 the one it
        // has to beat.
        for (unsigned i = 0; i < fats.size(); ++i)
          if (i != good && fats[i].status == SOUND) good = prefer(good, i);
      }
    }
    const bool all_sound = by_status[SOUND] == fats.size();
    if (verbose <= 1 && all_sound && !mismatch) return;
    engine_log_at_level(last ? LOG_INFO : LOG_VERBOSE,
                        "nbr_fat_unreadable %u, nbr_fat_corrupted %u, nbr_fat_ok %u, good_fat_nbr %u, fat_mismatch %u\n",
                        by_status[UNREADABLE], by_status[DAMAGED], by_status[SOUND], good, mismatch ? 1u : 0u);
    // What remains is a difference between the copies or a sector with no sound copy. Two
    // identical damaged copies therefore count as work too, though neither can be named as the
    // good one.
    if (!mismatch && by_status[SOUND] > 0) return;
    needs_work = true;
    for (unsigned i = 0; i < fats.size(); ++i) {
      if (mismatch && by_status[SOUND] > 0 && i == good) continue;
      if (verbose > 2 && (mismatch ? by_status[SOUND] > 0 : true))
        engine_log_hex_dump(fats[i].buffer.data(), static_cast<unsigned>(fats[i].buffer.size()));
      if (fats[i].decided != UNDECIDED) continue;
      fats[i].decided = NO_CORRECTION;
      const unsigned long sector = static_cast<unsigned long>(fat_sector(i, index));
      if (mismatch && by_status[SOUND] > 0)
        engine_log_info("repair_FAT_table: doesn't correct FAT%u (sector %lu) using FAT%u\n", i + 1, sector, good + 1);
      else
        engine_log_info("repair_FAT_table: doesn't correct FAT%u (sector %lu)\n", i + 1, sector);
    }
  }

  void read(u64 index) {
    const u32 ss = disk->sector_size;
    // A FAT12 entry takes one and a half bytes and may straddle two sectors: entry 341 starts at
    // byte 511. The FAT's last sector is read alone, since the next one is outside this FAT. The
    // doubled buffer also means that a difference in the following sector already shows as a
    // mismatch here.
    const u32 unit = kind == UP_FAT12 && index + 1 < layout.fat_length ? 2 * ss : ss;
    for (unsigned i = 0; i < fats.size(); ++i) {
      fat_copy& fat = fats[i];
      fat.status = SOUND;
      fat.buffer.assign(unit, 0);
      const u64 sector = fat_sector(i, index);
      if (verbose > 1)
        engine_log_info("repair_FAT_table: read sector %lu (FAT%u)\n", static_cast<unsigned long>(sector), i + 1);
      if (disk->read_at(disk, fat.buffer.data(), unit, partition->part_offset + sector * ss) != static_cast<int>(unit)) {
        engine_log_error("repair_FAT_table: read error sector %lu\n", static_cast<unsigned long>(sector));
        // A failed read may leave part of the data behind; zeros give the comparison and
        // check_entry defined bytes to work on.
        std::fill(fat.buffer.begin(), fat.buffer.end(), 0);
        fat.status = UNREADABLE;
      }
      if (verbose > 1) engine_log_hex_dump(fat.buffer.data(), unit);
    }
    mismatch = false;
    for (unsigned i = 1; i < fats.size(); ++i) mismatch = mismatch || fats[i].buffer != fats[0].buffer;
  }

  // Expects byte to lie in the sector that read loaded last. A damaged entry is replaced by an
  // end-of-chain mark in the buffer only, and one such entry marks the whole sector of that copy
  // as damaged.
  void check_entry(u64 cluster, u32 byte) {
    const u32 root = kind == UP_FAT32 ? root_cluster : 0;
    for (fat_copy& fat : fats) {
      u8* e = fat.buffer.data() + byte;
      bool damaged = false;
      if (kind == UP_FAT32) {
        const u32 v = le32(e);
        // Zero means free and values from the bad-cluster mark up are not links, so a link is
        // wrong when it is 1 or past the last cluster. The root directory's first cluster can't be
        // free either.
        damaged = (v < 0x0FFFFFF7 && (v == 1 || v > last_cluster)) || (cluster == root && v == 0);
        if (damaged) put_le32(e, 0x0FFFFFF8);
      } else if (kind == UP_FAT16) {
        const u32 v = le16(e);
        damaged = v < 0xFFF7 && (v == 1 || v > last_cluster);
        if (damaged) put_le16(e, 0xFFF8);
      } else {
        const bool odd = (cluster & 1) != 0;
        const u32 v = odd ? le16(e) >> 4 : le16(e) & 0x0FFF;
        damaged = v < 0xFF7 && (v == 1 || v > last_cluster);
        // The 16 bits read also hold four bits of a neighbouring entry, which must survive. An odd
        // cluster reading 0x0015 has value 1 and becomes 0xFF85, keeping the low 5.
        if (damaged) put_le16(e, static_cast<u16>(odd ? (le16(e) & 0x000F) | 0xFF80 : (le16(e) & 0xF000) | 0x0FF8));
      }
      if (damaged) fat.status = DAMAGED;
    }
  }

  // Filled from the boot sector for each kind, but check_entry uses it for FAT32 alone.
  u32 root_cluster = 0;
};

}  // namespace

int repair_FAT_table(disk_record* disk, partition_record* partition, int verbose, const char**) {
  if (check_FAT(disk, partition, verbose) != 0) {
    engine_log_info("Boot sector not valid, can't check FAT.\n");
    return 1;
  }
  const u32 ss = disk->sector_size;
  // At least 512 bytes, so the boot fields are inside the buffer even with smaller sectors.
  std::vector<u8> boot(ss < 512 ? 512 : ss);
  if (disk->read_at(disk, boot.data(), static_cast<u32>(boot.size()), partition->part_offset) !=
      static_cast<int>(boot.size())) {
    engine_log_info("repair_FAT_table: Can't read boot sector\n");
    return 1;
  }
  table_walk walk{disk, partition, verbose, partition->upart_type, {}, 0, {}};
  fat_read_layout(boot.data(), &walk.layout);
  walk.root_cluster = le32(boot.data() + 44);
  // Data clusters are numbered from 2, so 340 clusters end at 341.
  walk.last_cluster = walk.layout.clusters + 1;
  engine_log_info("repair_FAT_table cluster=2..%lu\n", static_cast<unsigned long>(walk.last_cluster));
  if (walk.layout.fats != 1 && walk.layout.fats != 2) return 1;
  // A count of clusters past what the FAT holds would read beyond the FAT's end.
  const u64 fat_bytes = static_cast<u64>(walk.layout.fat_length) * ss;
  // Entries the FAT has room for, numbers 0 and 1 included: a single 512-byte sector holds 341 in
  // FAT12, 256 in FAT16 and 128 in FAT32.
  const u64 capacity = walk.kind == UP_FAT12 ? fat_bytes * 2 / 3 : walk.kind == UP_FAT16 ? fat_bytes / 2 : fat_bytes / 4;
  // An empty FAT gives 1, which keeps the subtraction from wrapping and the loop from running.
  // Only the walk is shortened; links are still judged against last_cluster.
  const u64 last = capacity == 0 ? 1 : walk.last_cluster < capacity - 1 ? walk.last_cluster : capacity - 1;
  walk.fats.resize(walk.layout.fats);
  u64 previous = NO_SECTOR;
  for (u64 k = 2; k <= last; ++k) {
    u64 index = 0;
    u32 byte = 0;
    if (walk.kind == UP_FAT32) {
      index = k / (ss / 4);
      byte = static_cast<u32>(4 * (k % (ss / 4)));
    } else if (walk.kind == UP_FAT16) {
      index = k / (ss / 2);
      byte = static_cast<u32>(2 * (k % (ss / 2)));
    } else {
      index = (k + k / 2) / ss;
      byte = static_cast<u32>((k + k / 2) % ss);
    }
    // Cluster 2 lies in sector 0, which differs from NO_SECTOR, so the first pass loads a sector
    // before any entry is checked.
    if (index != previous) {
      walk.tally(previous, false);
      walk.read(index);
    }
    walk.check_entry(k, byte);
    previous = index;
  }
  // The loop tallies a sector only on moving to the next, so the final one is still open here.
  walk.tally(previous, true);
  if (walk.needs_work)
    disk->flush(disk);
  else
    engine_log_info("FATs seems Ok, nothing to do.\n");
  return 0;
}

int FAT_init_rootdir(disk_record* disk, partition_record* partition, int verbose, const char**) {
  // A FAT32 root directory is an ordinary cluster chain, with no fixed area to scan.
  if (partition->upart_type != UP_FAT12 && partition->upart_type != UP_FAT16) return 1;
  if (check_FAT(disk, partition, verbose) != 0) {
    engine_log_info("Boot sector not valid, can't check FAT.\n");
    return 1;
  }
  const u32 ss = disk->sector_size;
  std::vector<u8> sector(ss < 512 ? 512 : ss);
  if (disk->read_at(disk, sector.data(), static_cast<u32>(sector.size()), partition->part_offset) !=
      static_cast<int>(sector.size())) {
    engine_log_info("FAT_init_rootdir: Can't read boot sector\n");
    return 1;
  }
  fat_layout layout;
  fat_read_layout(sector.data(), &layout);
  // The fixed root follows the last FAT: 1 reserved sector and two FATs of 9 put it at sector 19.
  const u64 first = layout.reserved + static_cast<u64>(layout.fats) * layout.fat_length;
  sector.resize(ss);
  for (u64 s = first; s < first + layout.root_dir_sectors; ++s) {
    // An unreadable sector is logged and passed over, so the closing message can appear although
    // part of the root was not seen.
    if (disk->read_at(disk, sector.data(), ss, partition->part_offset + s * ss) != static_cast<int>(ss)) {
      engine_log_error("FAT_init_rootdir: read error at sector %lu\n", static_cast<unsigned long>(s));
      continue;
    }
    // The first impossible entry ends the scan. The result is 0 with or without one; only the
    // missing log line tells the caller's user about it.
    for (u32 i = 0; i + 1 <= ss / 32; ++i)
      if (classify_fat_dir_entry(sector.data() + 32 * i, i) == 2) return 0;
  }
  engine_log_info("Quarnel doesn't seem needed to reset the root directory.\n");
  return 0;
}
