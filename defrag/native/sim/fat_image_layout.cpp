/*
 * Reads the structure of a FAT12, FAT16 or FAT32 image through a caller's read function and lists
 * its files with the cluster runs they occupy. read_layout checks the boot sector, works out the
 * geometry and FAT type, loads one FAT into memory and passes the root directory to list, which
 * descends into subdirectories. Sizes, chain lengths, depth and entry count are bounded, so a
 * damaged image cannot make it loop forever.
 */
#include "defrag/native/sim/fat_image_layout.h"

#include <algorithm>
#include <cstring>

#include "ondisk/byte_order.h"

namespace fat_image {

namespace {

constexpr uint64_t kMaxClusters = uint64_t(1) << 24;  // a FAT of at most 64 MiB is read whole
constexpr uint32_t kMaxClusterSize = 1u << 20;
constexpr size_t kMaxEntries = size_t(1) << 22;
constexpr int kMaxDepth = 64;
// The long-name mark 0x0F contains the volume label bit 0x08, so entries must be tested for a long
// name first.
constexpr uint8_t kLongName = 0x0F, kVolumeLabel = 0x08, kDirectory = 0x10;

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero is
// refused.
bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

bool fail(std::string* problem, const char* why) {
  *problem = why;
  return false;
}

// Holds references to the reader and the layout, so both must outlive it. The entry count is
// shared by all levels of the recursion.
struct volume {
  const reader& read;
  layout& out;
  std::vector<uint8_t> fat;
  uint64_t first_data_byte = 0;
  uint32_t cluster_bytes = 0;
  size_t entries = 0;

  // The next cluster of a chain, or 0 when the chain ends, is damaged or leaves the volume.
  uint64_t next(uint64_t cluster) const {
    uint32_t value;
    if (out.bits == 12) {
      // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
      // of the pair, cluster 5 starts at byte 7 and takes the high 12.
      uint16_t pair = le16(&fat[cluster * 3 / 2]);
      value = cluster & 1 ? pair >> 4 : pair & 0xFFF;
    } else if (out.bits == 16) {
      value = le16(&fat[cluster * 2]);
    } else {
      // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
      value = le32(&fat[cluster * 4]) & 0x0FFFFFFF;
    }
    // End and bad-cluster marks need no test of their own: they lie above the highest cluster
    // number the FAT type allows, so the range check turns them into 0.
    return value >= 2 && value < out.total_clusters + 2 ? value : 0;
  }

  // The chain from `first` as runs, at most `limit` clusters (a loop cannot run longer than the
  // volume has clusters).
  std::vector<run> chain(uint64_t first, uint64_t limit) const {
    std::vector<run> runs;
    limit = std::min(limit, out.total_clusters);
    for (uint64_t cluster = first, taken = 0; cluster >= 2 && cluster < out.total_clusters + 2 && taken < limit;
         taken++, cluster = next(cluster)) {
      uint64_t lcn = cluster - 2;
      // Data clusters are numbered from 2 and runs from 0. A chain 5, 6, 7, 10 becomes a run of 3
      // at 3 and a run of 1 at 8.
      if (!runs.empty() && runs.back().lcn + runs.back().length == lcn)
        runs.back().length++;
      else
        runs.push_back({lcn, 1});
    }
    return runs;
  }

  // A directory holds at most 65536 entries of 32 bytes.
  uint64_t directory_clusters() const { return std::max<uint64_t>(1, (65536u * 32) / cluster_bytes); }

  // Joins the runs in chain order. False at the first failed read, and then bytes is incomplete.
  bool read_runs(const std::vector<run>& runs, std::vector<uint8_t>* bytes) const {
    bytes->clear();
    for (const run& r : runs) {
      size_t at = bytes->size();
      bytes->resize(at + r.length * cluster_bytes);
      if (!read(first_data_byte + r.lcn * cluster_bytes, bytes->data() + at, r.length * cluster_bytes)) return false;
    }
    return true;
  }

  // The entries of one directory's bytes, appended to the layout with `parent` as their folder.
  void list(const std::vector<uint8_t>& bytes, size_t parent, int depth) {
    std::u16string long_name;
    uint8_t long_sum = 0;
    int long_left = 0;  // pieces still expected of the long name being gathered
    for (size_t at = 0; at + 32 <= bytes.size() && entries < kMaxEntries; at += 32) {
      const uint8_t* e = &bytes[at];
      // A zero first byte marks the end of the directory; what follows is unused space.
      if (e[0] == 0) return;
      if (e[0] == 0xE5) {
        long_left = 0;
        continue;
      }
      if (e[11] == kLongName) {
        int sequence = e[0] & 0x3F;
        // Long-name pieces are stored last first. The one marked 0x40 comes first and its number
        // is the count of pieces: a name of 20 characters needs 2, so 26 places are reserved.
        if (e[0] & 0x40) {
          long_name.assign(size_t(sequence) * 13, u'\0');
          long_sum = e[13];
          long_left = sequence;
        }
        if (sequence == 0 || sequence != long_left || e[13] != long_sum) {
          long_left = 0;
          continue;
        }
        // Byte positions of the 13 characters of a piece; the gaps hold the attribute, type,
        // checksum and cluster fields.
        static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; i++)
          long_name[size_t(sequence - 1) * 13 + i] = static_cast<char16_t>(le16(e + offsets[i]));
        long_left--;
        continue;
      }
      bool has_long = false;
      if (long_left == 0 && !long_name.empty()) {
        uint8_t sum = 0;
        // Rotates the sum right by one bit and adds the next byte of the 8.3 name, so 0x03 turns
        // into 0x81 before the addition. The result must equal the checksum stored in the
        // long-name pieces.
        for (int i = 0; i < 11; i++) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
        has_long = sum == long_sum;
      }
      // A long name that does not fill its last piece ends at a zero; one that does has no zero
      // and is taken whole.
      std::u16string name = has_long ? long_name.substr(0, long_name.find(u'\0')) : short_name(e);
      long_name.clear();
      long_left = 0;
      // Skipping "." and ".." also keeps the recursion from going back up the tree.
      if ((e[11] & kVolumeLabel) || name == u"." || name == u".." || name.empty()) continue;
      uint64_t first = le16(e + 26) | (out.bits == 32 ? uint64_t(le16(e + 20)) << 16 : 0);
      bool directory = (e[11] & kDirectory) != 0;
      file f{parent, directory, name, directory ? 0 : le32(e + 28), {}};
      // A file's chain is cut at its size rounded up to clusters: 5000 bytes in clusters of 4096
      // allow 2. Directory entries carry no size, so the general directory limit applies. A first
      // cluster of 0 means no data.
      if (first) f.runs = chain(first, directory ? directory_clusters() : (f.size + cluster_bytes - 1) / cluster_bytes);
      out.files.push_back(std::move(f));
      entries++;
      // Kept as an index because the recursion appends to out.files, which may move its elements
      // and would leave a reference dangling.
      size_t index = out.files.size() - 1;
      std::vector<uint8_t> inner;
      if (out.files[index].directory && depth < kMaxDepth && read_runs(out.files[index].runs, &inner))
        list(inner, index, depth + 1);
    }
  }

  // An 8.3 name with the lower-case marks Windows NT leaves in byte 12.
  static std::u16string short_name(const uint8_t* e) {
    std::u16string base, extension;
    // 0x05 stands for a first byte of 0xE5, which would otherwise mark the entry as deleted. Bytes
    // are widened as they are, without a code page.
    for (int i = 0; i < 8 && e[i] != ' '; i++) base.push_back(i == 0 && e[0] == 0x05 ? 0xE5 : e[i]);
    for (int i = 8; i < 11 && e[i] != ' '; i++) extension.push_back(e[i]);
    auto lower = [](std::u16string& s) {
      for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    };
    if (e[12] & 0x08) lower(base);
    if (e[12] & 0x10) lower(extension);
    return extension.empty() ? base : base + u"." + extension;
  }
};

}  // namespace

// On false, problem holds the reason and out may be partly filled.
bool read_layout(const reader& read, layout* out, std::string* problem) {
  uint8_t boot[512];
  if (!read(0, boot, sizeof boot)) return fail(problem, "the boot sector cannot be read");
  if (boot[510] != 0x55 || boot[511] != 0xAA) return fail(problem, "no boot sector signature");
  uint32_t sector = le16(boot + 11), per_cluster = boot[13], reserved = le16(boot + 14), fats = boot[16];
  uint32_t root_entries = le16(boot + 17);
  // A zero 16-bit field means that the 32-bit one holds the value; the FAT size follows the same
  // rule.
  uint64_t total = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
  uint64_t fat_sectors = le16(boot + 22) ? le16(boot + 22) : le32(boot + 36);
  if (sector < 512 || sector > 4096 || !power_of_two(sector) || !power_of_two(per_cluster) ||
      uint64_t(sector) * per_cluster > kMaxClusterSize)
    return fail(problem, "sector or cluster size out of range");
  if (reserved == 0 || fats == 0 || fats > 4 || fat_sectors == 0) return fail(problem, "no FAT where the boot sector says");
  uint64_t root_sectors = (uint64_t(root_entries) * 32 + sector - 1) / sector;
  uint64_t first_data = reserved + fats * fat_sectors + root_sectors;
  // Must precede the subtraction below, which is unsigned and would wrap around.
  if (total <= first_data) return fail(problem, "no data area");
  out->bytes_per_sector = sector;
  out->sectors_per_cluster = per_cluster;
  out->total_clusters = (total - first_data) / per_cluster;
  if (out->total_clusters == 0 || out->total_clusters > kMaxClusters)
    return fail(problem, "more clusters than this reader follows");
  // The cluster count alone decides the FAT type: 4084 is still FAT12, 4085 is FAT16, 65525 is
  // FAT32.
  out->bits = out->total_clusters < 4085 ? 12 : out->total_clusters < 65525 ? 16 : 32;
  if ((out->bits == 32) != (root_entries == 0)) return fail(problem, "root directory does not fit the FAT type");

  volume v{read, *out};
  uint64_t entries = out->total_clusters + 2;
  // FAT12 needs three bytes for two entries, rounded up, plus one spare: 2849 entries take 4275
  // bytes. The check that follows ensures the FAT area holds every entry that next can index.
  uint64_t fat_bytes = out->bits == 12 ? (entries * 3 + 1) / 2 + 1 : entries * (out->bits / 8);
  if (fat_bytes > fat_sectors * sector) return fail(problem, "the FAT is shorter than the volume needs");
  v.fat.resize(fat_bytes);
  if (!read(uint64_t(reserved) * sector, v.fat.data(), fat_bytes)) return fail(problem, "the FAT cannot be read");
  v.cluster_bytes = sector * per_cluster;
  v.first_data_byte = first_data * sector;

  std::vector<uint8_t> root;
  // The FAT32 root directory is an ordinary cluster chain; on FAT12 and FAT16 it is a fixed area
  // between the last FAT and the data.
  if (out->bits == 32) {
    out->root_runs = v.chain(le32(boot + 44), v.directory_clusters());
    if (out->root_runs.empty() || !v.read_runs(out->root_runs, &root))
      return fail(problem, "the root directory cannot be read");
  } else {
    root.resize(root_sectors * sector);
    if (!read((reserved + fats * fat_sectors) * sector, root.data(), root.size()))
      return fail(problem, "the root directory cannot be read");
  }
  v.list(root, kRoot, 0);
  return true;
}

}  // namespace fat_image
