// Where the FATs of a partition start, found from FAT sectors: in a FAT whose clusters were
// allocated one after another, entry n holds n + 1, so each entry tells its sector's place.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/fat_repair/fat_rebuild.h"
#include "engine/fs/fat_repair/sector_scanner.h"

namespace {

// One vote for "this sector is at index `index` of a FAT of `bits`", in the order cast.
struct vote {
  u64 index;
  u32 bits;
  u32 order;
};

// Collects the votes of one sector from all the FAT widths tried. best sorts the list in place, so
// it is called once, after the last vote.
class vote_tally {
 public:
  // Three FAT12 passes over a sector read about 2/3 of its bytes as entries each, together twice
  // its size. More votes only make the vector grow.
  explicit vote_tally(u32 sector_size) { votes_.reserve(2 * static_cast<std::size_t>(sector_size) + 8); }
  void add(u64 index, u32 bits) { votes_.push_back({index, bits, static_cast<u32>(votes_.size())}); }
  // The most voted (bits, index), the first cast on equal counts; false without votes.
  bool best(u64* index, u32* bits, u32* count) {
    if (votes_.empty()) return false;
    // Equal votes become one run, and the order as last key puts the earliest of them at the run's
    // front, where the tie rule below reads it.
    std::sort(votes_.begin(), votes_.end(), [](const vote& a, const vote& b) {
      return a.bits != b.bits ? a.bits < b.bits : a.index != b.index ? a.index < b.index : a.order < b.order;
    });
    u32 best_count = 0;
    u32 best_order = 0;
    for (std::size_t i = 0; i < votes_.size();) {
      std::size_t j = i;
      while (j < votes_.size() && votes_[j].bits == votes_[i].bits && votes_[j].index == votes_[i].index) ++j;
      const u32 n = static_cast<u32>(j - i);
      if (n > best_count || (n == best_count && votes_[i].order < best_order)) {
        best_count = n;
        best_order = votes_[i].order;
        *index = votes_[i].index;
        *bits = votes_[i].bits;
      }
      i = j;
    }
    *count = best_count;
    return true;
  }

 private:
  std::vector<vote> votes_;
};

// Entry 0 of a FAT repeats the media byte of the boot sector in its low 8 bits.
bool media_byte(u8 b) { return b == 0xF0 || b >= 0xF8; }

// Twelve-bit entries from byte p: even form at p, odd form (high nibble) at p.
u32 fat12_even(const u8* s, u32 p) { return s[p] | ((s[p + 1] & 0x0F) << 8); }
// Two entries share three bytes. For 03 40 00 the even form at byte 0 gives 3 and the odd form at
// byte 1 gives 4.
u32 fat12_odd(const u8* s, u32 p) { return (s[p] >> 4) | (s[p + 1] << 4); }

// A sector size such as 512 is no multiple of 3, so a FAT12 sector can begin at any of three
// places in a 3-byte pair, and each is tried. Entry n should hold n + 1; multiplied by 3 to avoid
// fractions, the value is then 2 * ss * index. Example: in sector 1 the pair begins at byte 1 with
// entry 342, which holds 343, and 3 * 343 - 3 * 1 - 2 = 1024 = 2 * 512 * 1.
void fat12_votes(const u8* s, u32 ss, vote_tally& tally) {
  struct phase {
    u32 start;
    bool odd;
    s64 first_j;
    s64 offset;  // vote value = 3v - 3j - offset
  };
  const u64 divisor = 2ull * ss;
  for (const phase ph : {phase{0, false, 0, 3}, phase{1, false, 1, 2}, phase{0, true, 1, 1}}) {
    bool odd = ph.odd;
    s64 j = ph.first_j;
    // An entry that runs on into the next sector is left out.
    for (u32 p = ph.start; p + 1 < ss; ++j) {
      const u32 v = odd ? fat12_odd(s, p) : fat12_even(s, p);
      const s64 value = 3 * static_cast<s64>(v) - 3 * j - ph.offset;
      // Free entries and end marks tell no place. The sign is tested before the cast, which would
      // turn a negative value into a huge one.
      if (v > 0 && v < 0xFF8 && value >= 0 && static_cast<u64>(value) % divisor == 0)
        tally.add(static_cast<u64>(value) / divisor, 12);
      // The odd entry starts in the byte that it shares with the even one, so the step is 1 byte
      // to an odd entry and 2 to the next even one.
      p += odd ? 2 : 1;
      odd = !odd;
    }
  }
}

// FAT16 and FAT32: no entry 1 and no chain link twice, or the sector is not counted.
template <typename Read>
void wide_votes(u32 count, u32 end_mark, u32 bits, Read read, vote_tally& tally) {
  // All links are gathered before a vote is cast, so a sector that fails leaves nothing in the
  // tally. In a sound FAT two clusters do not lead to the same next one, and 1 is no cluster
  // number.
  std::vector<u32> links;
  links.reserve(count);
  for (u32 j = 0; j < count; ++j) {
    const u32 v = read(j);
    if (v == 1) return;
    if (v != 0 && v < end_mark) links.push_back(v);
  }
  std::sort(links.begin(), links.end());
  if (std::adjacent_find(links.begin(), links.end()) != links.end()) return;
  for (u32 j = 0; j < count; ++j) {
    const u32 v = read(j);
    // The last test keeps v - j - 1 from wrapping below 0.
    if (v == 0 || v >= end_mark || v < j + 1) continue;
    // Entry j of sector k is number k * count + j and should hold one more. With 256 entries a
    // sector, entry 5 holding 774 gives 768 / 256 = sector 3.
    if ((v - j - 1) % count == 0) tally.add((v - j - 1) / count, bits);
  }
}

}  // namespace

// Returns 12, 16 or 32 with the sector's index in its FAT, or 0 with index left alone. The three
// flags choose which widths may vote.
int guess_fat_sector_index(const u8* s, bool fat12, bool fat16, bool fat32, u64* index, u32 ss) {
  if (ss < 16) return 0;
  vote_tally tally(ss);
  bool first_sector = false;
  if (fat12) {
    fat12_votes(s, ss, tally);
    // The first sector of a FAT starts with the media byte and set bits, which votes for index 0.
    // It also lifts the demand for more than 10 votes, as a nearly empty FAT has few links to
    // count.
    if (media_byte(s[0]) && s[1] == 0xFF) {
      tally.add(0, 12);
      first_sector = true;
    }
  }
  if (fat16) {
    wide_votes(ss / 2, 0xFFF8, 16, [s](u32 j) { return static_cast<u32>(le16(s + 2 * j)); }, tally);
    // The mask lets the fourth byte be 0xF7 or 0xFF.
    if (media_byte(s[0]) && s[1] == 0xFF && s[2] == 0xFF && (s[3] & 0xF7) == 0xF7) {
      tally.add(0, 16);
      first_sector = true;
    }
  }
  if (fat32) {
    // The top 4 bits of a FAT32 entry are not part of the cluster number and are masked off.
    wide_votes(ss / 4, 0x0FFFFFF8, 32, [s](u32 j) { return le32(s + 4 * j) & 0x0FFFFFFF; }, tally);
    if (media_byte(s[0]) && s[1] == 0xFF && s[2] == 0xFF && (s[3] == 0x0F || s[3] == 0xFF) && s[4] == 0xFF &&
        s[5] == 0xFF && s[6] == 0xFF) {
      tally.add(0, 32);
      first_sector = true;
    }
  }
  u64 best_index = 0;
  u32 bits = 0;
  u32 votes = 0;
  if (!tally.best(&best_index, &bits, &votes) || (votes <= 10 && !first_sector)) return 0;
  *index = best_index;
  return static_cast<int>(bits);
}

// Guesses the place of each readable sector in a FAT and subtracts it from the sector's number, so
// all sectors of one FAT vote for the same start. The array must have room for
// FAT_START_CANDIDATES_MAX; count is read on entry, and the candidates already there go on
// collecting votes.
int fat_find_type(fat_start_candidate* candidates, disk_record* disk, const partition_record* partition,
                  u64 max_offset, bool fat12, bool fat16, bool fat32, int verbose, int dump, unsigned* count) {
  if (verbose > 0)
    engine_log_trace("fat_find_type(max_offset=%lu, p_fat12=%d, p_fat16=%d, p_fat32=%d, debug=%d, dump_ind=%d)\n",
                     static_cast<unsigned long>(max_offset), fat12, fat16, fat32, verbose, dump);
  const u32 ss = disk->sector_size;
  const u64 end = std::min(max_offset, partition->part_size);
  sector_scanner scanner(disk, partition->part_offset, partition->part_offset + end, ss);
  std::map<std::pair<u64, u32>, unsigned> known;  // (first sector, bits) -> place in candidates
  unsigned held = *count;
  for (unsigned i = 0; i < held; ++i) known[{candidates[i].first_sector, candidates[i].bits}] = i;
  // Sector 0 is left out, being the place of the boot sector.
  for (u64 n = 1; static_cast<u64>(n) * ss < end; ++n) {
    const u8* sector = scanner.at(partition->part_offset + n * ss);
    u64 index = 0;
    if (sector == nullptr) continue;
    const int bits = guess_fat_sector_index(sector, fat12, fat16, fat32, &index, ss);
    // An index above n would put the FAT's start before the partition.
    if (bits == 0 || index > n) continue;
    const u64 start = n - index;
    if (verbose > 1)
      engine_log_verbose("fat_find_fat_start FAT%u at %lu:%lu\n", bits, static_cast<unsigned long>(start),
                         static_cast<unsigned long>(n));
    const auto found = known.find({start, static_cast<u32>(bits)});
    if (found != known.end()) {
      ++candidates[found->second].votes;
      continue;
    }
    unsigned place = held;
    // With the array full, the candidate with the fewest votes gives way, the last of them on a
    // tie. Its key must leave the map too, or later votes for the old start would go to the new
    // one.
    if (held == FAT_START_CANDIDATES_MAX) {
      place = 0;
      for (unsigned i = 1; i < held; ++i)
        if (candidates[i].votes <= candidates[place].votes) place = i;
      known.erase({candidates[place].first_sector, candidates[place].bits});
    } else {
      ++held;
    }
    candidates[place] = {start, 1, static_cast<u32>(bits)};
    known[{start, static_cast<u32>(bits)}] = place;
  }
  *count = held;
  return 0;
}

// Chooses the first and second FAT among the candidates and derives the reserved sectors and the
// FAT length from them. A returned kind with fat_length 0 means that the width is known but not
// the length. Without candidates the result is 0 and reserved is not written.
int fat_find_info(u32* fat_length, disk_record* disk, u32* reserved, partition_record* partition, u64 max_offset,
                  bool fat12, bool fat16, bool fat32, int verbose, int dump) {
  std::vector<fat_start_candidate> candidates(FAT_START_CANDIDATES_MAX);
  unsigned count = 0;
  fat_find_type(candidates.data(), disk, partition, max_offset, fat12, fat16, fat32, verbose, dump, &count);
  for (unsigned i = 0; i < count; ++i) {
    chs_position chs;
    offset_to_chs(disk, partition->part_offset + candidates[i].first_sector * disk->sector_size, &chs);
    engine_log_info("FAT%u at %lu(%u/%u/%u), nbr=%u\n", candidates[i].bits,
                    static_cast<unsigned long>(candidates[i].first_sector), chs.cylinder, chs.head, chs.sector,
                    candidates[i].votes);
  }
  if (count == 0) {
    *fat_length = 0;
    return 0;
  }
  // The most voted wins, the earlier on a tie. From the fourth candidate on, only a start at
  // sector 33 or before is considered.
  unsigned best = 0;
  for (unsigned i = 1; i < count; ++i)
    if ((i < 3 || candidates[i].first_sector <= 33) && candidates[i].votes > candidates[best].votes) best = i;
  const u32 bits = candidates[best].bits;
  const int kind = bits == 12 ? UP_FAT12 : bits == 16 ? UP_FAT16 : UP_FAT32;
  // The first candidate of the chosen width with at least half of the best one's votes, rounded
  // up: 101 are enough against 201. The best itself qualifies, so one is always found.
  unsigned first = count;
  for (unsigned i = 0; i < count && first == count; ++i)
    if (candidates[i].bits == bits && candidates[i].votes >= (candidates[best].votes + 1) / 2) first = i;
  // Wanted is a later candidate with half of the first one's votes; failing that, the loop after
  // this takes any later one of the same width.
  unsigned second = count;
  for (unsigned i = first + 1; i < count && second == count; ++i)
    if (candidates[i].bits == bits && candidates[i].votes >= (candidates[first].votes + 1) / 2) second = i;
  for (unsigned i = first + 1; i < count && second == count; ++i)
    if (candidates[i].bits == bits) second = i;
  u64 first_fat = candidates[first].first_sector;
  u64 second_fat = 0;
  if (second == count) {
    // A lone FAT32 start is believed only at sector 32 or 33, and the FAT length stays unknown.
    if (kind == UP_FAT32) {
      *reserved = first_fat == 32 || first_fat == 33 ? static_cast<u32>(first_fat) : 0;
      *fat_length = 0;
    } else {
      // The one found is taken for the second FAT, after one reserved sector.
      second_fat = first_fat;
      // A lone FAT found at sector 201 gives a length of 200.
      first_fat = 1;
      *reserved = 1;
      *fat_length = second_fat < 2 ? 0 : static_cast<u32>(second_fat - 1);
    }
  } else {
    // Two starts at 32 and 1032 mean 32 reserved sectors and a FAT of 1000.
    second_fat = candidates[second].first_sector;
    *reserved = static_cast<u32>(first_fat);
    *fat_length = static_cast<u32>(second_fat - first_fat);
    // The order can be reversed, since a replaced candidate takes over an earlier place, and the
    // boot sector has only 16 bits for the reserved count. A FAT32 start other than 32 or 33 must
    // also pass comp_FAT.
    if (second_fat < first_fat || first_fat > 0xFFFF) {
      *reserved = 0;
      *fat_length = 0;
    } else if (kind == UP_FAT32 && *reserved != 32 && *reserved != 33 &&
               comp_FAT(disk, partition, *fat_length, *reserved) != 0) {
      *reserved = 0;
      *fat_length = 0;
    }
  }
  if (verbose > 0)
    engine_log_info("first_fat %lu, second_fat %lu\n", static_cast<unsigned long>(first_fat),
                    static_cast<unsigned long>(second_fat));
  return kind;
}

// The smallest power of two that lets the FAT's entries cover the data area. Example: a FAT16 of
// 200 sectors of 512 bytes has 51200 entries; 204367 / 51199 is 3, rounded up to 4 sectors per
// cluster. The result 0 means no answer, and a size above 128 is not refused here.
u32 calcul_sectors_per_cluster(u32 sector_size, u32 fat_length, int kind, u64 data_sectors) {
  if (fat_length == 0) return 0;
  u64 entries = 0;
  switch (kind) {
    case UP_FAT12: entries = static_cast<u64>(sector_size) * fat_length * 2 / 3; break;
    case UP_FAT16: entries = static_cast<u64>(sector_size) * fat_length / 2; break;
    case UP_FAT32: entries = static_cast<u64>(sector_size) * fat_length / 4; break;
    default:
      engine_log_critical("calcul_sectors_per_cluster: severe error\n");
      return 0;
  }
  // Keeps the divisor entries - 1 above 0.
  if (entries < 2) return 0;
  const u64 q = data_sectors / (entries - 1);
  if (q <= 1) return 1;
  u64 size = 1;
  while (size < q) size <<= 1;
  return size > 0xFFFFFFFFull ? 0 : static_cast<u32>(size);
}
