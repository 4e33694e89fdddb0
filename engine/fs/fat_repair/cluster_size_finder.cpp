/*
 * Works out the cluster size of a FAT volume and the sector of cluster 2 without its boot sector.
 * A scan of the partition collects up to ten subdirectory starts, each giving a sector and the
 * cluster number stored there. The vote then takes the samples in pairs: the distance in sectors
 * over the distance in clusters is the cluster size, and from it follows where cluster 2 lies.
 * Pairs that agree strengthen one candidate, and the strongest of the wanted FAT kind is the
 * answer. The vote can also be called alone with samples from elsewhere.
 */
#include "engine/fs/fat_repair/cluster_size_finder.h"

#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat_repair/sector_scanner.h"

namespace {

struct candidate {
  u32 sectors_per_cluster;
  u64 cluster2_sector;
  u32 votes;
  // Index of the earlier sample in the pair that made this candidate; only pairs with that sample
  // add votes.
  std::size_t sample;
};

const char* kind_line(int kind) {
  return kind == UP_FAT32 ? "FAT : 32\n" : kind == UP_FAT12 ? "FAT : 12\n" : "FAT : 16\n";
}

}  // namespace

// Compares just the two space-padded 11-byte names; attributes and cluster numbers are not looked
// at.
bool is_fat_subdirectory_start(const u8* entries) {
  return std::memcmp(entries, ".          ", 11) == 0 && std::memcmp(entries + 32, "..         ", 11) == 0;
}

u32 fat_entry_cluster(const u8* entry) { return (static_cast<u32>(le16(entry + 20)) << 16) | le16(entry + 26); }

// 0xFFF4 is 65524, so 65525 is the first count taken as FAT32.
int fat_kind_from_clusters(u64 clusters) {
  return clusters > 0xFFF4 ? UP_FAT32 : clusters < 4085 ? UP_FAT12 : UP_FAT16;
}

// Scans each sector, not each cluster, because the cluster grid is what is being looked for. The
// sample sectors count from the partition's start, and so does the cluster 2 sector in the answer.
int find_sectors_per_cluster(disk_record* disk, const partition_record* partition, int verbose, int kind_filter,
                             u32* sectors_per_cluster, u64* cluster2_sector) {
  const u32 ss = disk->sector_size;
  // Under 32 sectors the scan would start past the end.
  if (ss == 0 || partition->part_size < 32ull * ss) return 0;
  const u64 sectors = (partition->part_size - 32ull * ss) / ss;
  const u64 group = sectors >> 7;
  // Passes over the least room that two FATs can take: 1.5 bytes for each cluster of 128 sectors.
  // Example: 209715232 sectors of 512 bytes give group 1638400, 2457600 bytes or 4800 sectors a
  // FAT, and skip 9600. On small partitions it comes to 0.
  const u64 skip = 2 * static_cast<u64>(static_cast<double>(group) * 1.5 / ss);
  const u64 start = skip * ss;
  if (verbose > 0)
    engine_log_verbose("find_sectors_per_cluster skip_sectors=%lu (skip_offset=%lu)\n",
                       static_cast<unsigned long>(skip), static_cast<unsigned long>(start));
  // The test needs two 32-byte entries, so at least 64 bytes are asked for even where sectors are
  // smaller.
  const u32 unit = ss < 64 ? 64 : ss;
  sector_scanner scanner(disk, partition->part_offset, partition->part_offset + partition->part_size, unit);
  std::vector<cluster_sample> samples;
  for (u64 position = start; position < partition->part_size && samples.size() < CLUSTER_SAMPLES_MAX;
       position += ss) {
    const u8* sector = scanner.at(partition->part_offset + position);
    // A sector that the scanner cannot supply is passed over, and the scan goes on.
    if (sector == nullptr || !is_fat_subdirectory_start(sector)) continue;
    const cluster_sample sample{position / ss, fat_entry_cluster(sector)};
    engine_log_info("sector %lu, cluster %lu\n", static_cast<unsigned long>(sample.sector),
                    static_cast<unsigned long>(sample.cluster));
    samples.push_back(sample);
  }
  return find_sectors_per_cluster_aux(samples.data(), samples.size(), sectors_per_cluster, cluster2_sector, verbose,
                                      partition->part_size / ss, kind_filter);
}

int find_sectors_per_cluster_aux(const cluster_sample* samples, std::size_t count, u32* sectors_per_cluster,
                                 u64* cluster2_sector, int verbose, u64 partition_sectors, int kind_filter) {
  if (count < 2) return 0;
  engine_log_info("find_sectors_per_cluster_aux\n");
  std::vector<candidate> candidates;
  candidates.reserve(count * count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      const cluster_sample& a = samples[i];
      const cluster_sample& b = samples[j];
      // The later sample must have the higher cluster number and no lower sector, which keeps both
      // subtractions from wrapping and the divisor above 0. Numbers 0 and 1 name no data cluster.
      if (b.cluster <= a.cluster || b.sector < a.sector || a.cluster < 2) continue;
      const u64 spc = (b.sector - a.sector) / (b.cluster - a.cluster);
      // Sectors 1000 and 1030 for clusters 2 and 12 give 3, which is no power of two, so the pair
      // says nothing.
      if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0) continue;
      const u64 product = spc * (a.cluster - 2);
      // Cluster 2 must come out at sector 1 or later; otherwise the subtraction below would give 0
      // or wrap.
      if (product >= a.sector) continue;
      const u64 cluster2 = a.sector - product;
      bool matched = false;
      for (candidate& c : candidates) {
        if (c.sectors_per_cluster != spc || c.cluster2_sector != cluster2) continue;
        // An agreeing pair with another first sample is matched but adds no vote. Three samples in
        // line thus give their candidate 2 votes, from pairs 0-1 and 0-2, and not 3.
        if (c.sample == i) ++c.votes;
        matched = true;
        break;
      }
      if (!matched) candidates.push_back({static_cast<u32>(spc), cluster2, 1, i});
    }
  }
  const candidate* best = nullptr;
  for (const candidate& c : candidates) {
    // A cluster 2 at or past the partition's end leaves 0 clusters, which counts as FAT12.
    const u64 clusters = partition_sectors > c.cluster2_sector ? (partition_sectors - c.cluster2_sector) /
                                                                     c.sectors_per_cluster
                                                               : 0;
    const int kind = fat_kind_from_clusters(clusters);
    if (verbose > 0) {
      engine_log_verbose("sectors_per_cluster=%u offset=%lu nbr=%u ", c.sectors_per_cluster,
                         static_cast<unsigned long>(c.cluster2_sector), c.votes);
      engine_log_info("%s", kind_line(kind));
    }
    if (kind_filter != 0 && kind != kind_filter) continue;
    // Strictly more votes are needed to replace the best, so the candidate made first wins a tie.
    if (best == nullptr || c.votes > best->votes) best = &c;
  }
  if (best == nullptr) return 0;
  *sectors_per_cluster = best->sectors_per_cluster;
  *cluster2_sector = best->cluster2_sector;
  engine_log_info("Selected: sectors_per_cluster=%u, cluster 2 at sector %lu, nbr=%u\n", best->sectors_per_cluster,
                  static_cast<unsigned long>(best->cluster2_sector), best->votes);
  return 1;
}
