// repair_MFT: which of the MFT and its mirror gives a usable listing, when the two differ. It
// only reports: the reads of one copy are redirected to the other, nothing is written.
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/boot_tools/ntfs_root_listing.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"

namespace {

// The grades are ordered, so that repair_MFT can compare two copies with a plain greater-than.
constexpr int COPY_GOOD = 1;
constexpr int COPY_OPENED = 0;
constexpr int COPY_NOT_OPENED = -1;
// This is also the value log_ntfs_root_listing returns when it has no library to list with, so it
// must stay equal to that.
constexpr int NO_NTFS_LIBRARY = -2;

// Reads of [origin, origin + size) give the bytes at source while it lives.
class redirection_scope {
 public:
  // A nonzero result from io_redir_add_redir leaves active_ false, which the owner must test
  // before trusting what it reads.
  redirection_scope(disk_record* disk, u64 origin, u32 size, u64 source)
      : disk_(disk), origin_(origin), active_(io_redir_add_redir(disk, origin, size, source, nullptr) == 0) {}
  ~redirection_scope() {
    // Removes just what this object added. The removal has to happen before the next try, which
    // redirects the opposite way.
    if (active_) io_redir_del_redir(disk_, origin_);
  }
  // A copy would remove the same redirection a second time.
  redirection_scope(const redirection_scope&) = delete;
  redirection_scope& operator=(const redirection_scope&) = delete;
  bool active() const { return active_; }

 private:
  disk_record* disk_;
  u64 origin_;
  bool active_;
};

// Mounts the volume with the area at hidden reading as the one at shown, and lists the root.
int try_copy(disk_record* disk, const partition_record* partition, int verbose, u64 hidden, u64 shown, u32 size,
             const char* heading) {
  // Lasts until the function returns, so the whole listing reads the shown copy at both places.
  redirection_scope redirection(disk, hidden, size, shown);
  if (!redirection.active()) return COPY_NOT_OPENED;
  const int entries = log_ntfs_root_listing(disk, partition, verbose, heading);
  if (entries < 0) return entries == NO_NTFS_LIBRARY ? NO_NTFS_LIBRARY : COPY_NOT_OPENED;
  // A root with three entries is graded good; with two or fewer the volume merely opened.
  return entries > 2 ? COPY_GOOD : COPY_OPENED;
}

void report_twice(const char* line, bool twice) {
  engine_log_info("%s", line);
  if (twice) engine_log_info("%s", line);
}

}  // namespace

int repair_MFT(disk_record* disk, partition_record* partition, int verbose, int expert, const char** command) {
  engine_log_trace("repair_MFT\n");
  // The layout fields used below are worth reading only once the probe has accepted the boot
  // sector.
  if (probe_ntfs(disk, partition, verbose) != 0) {
    engine_log_info("Boot sector not valid, can't repair MFT.\n");
    return -1;
  }
  std::vector<u8> boot(boot_sector_bytes(disk));
  if (!read_whole(disk, boot.data(), static_cast<u32>(boot.size()), partition->part_offset)) {
    engine_log_info("Can't read NTFS boot sector.\n");
    return -1;
  }
  const u64 sector_bytes = le16(&boot[11]);
  const u64 cluster = sector_bytes * ntfs_sectors_per_cluster(boot.data());
  const u64 records = 4ull * ntfs_mft_record_size(boot.data());
  // Compares four records or one cluster, whichever is larger: 1 KiB records give 4096 bytes with
  // 4 KiB clusters and 65536 with 64 KiB ones.
  const u64 size = cluster > records ? cluster : records;
  const u64 reserved = le16(&boot[14]);
  u64 mft = 0;
  u64 mirror = 0;
  // Turns a cluster number into a byte offset on the disk and returns false when a step overflows.
  // With 8 sectors of 512 bytes per cluster and nothing reserved, cluster 4 becomes 16384 past the
  // partition's start.
  const auto place = [&](u64 lcn, u64* out) {
    return multiply_u64(lcn, ntfs_sectors_per_cluster(boot.data()), out) && add_u64(*out, reserved, out) &&
           multiply_u64(*out, sector_bytes, out) && add_u64(*out, partition->part_offset, out);
  };
  // A record size of 0 needs its own test, because size would then still be one cluster. Refusing
  // here comes before the buffers are allocated.
  if (size == 0 || records == 0 || !place(le64(&boot[48]), &mft) || !place(le64(&boot[56]), &mirror)) {
    engine_log_info("Invalid NTFS MFT size.\n");
    return -1;
  }
  std::vector<u8> mft_area(size);
  std::vector<u8> mirror_area(size);
  if (!read_whole(disk, mft_area.data(), static_cast<u32>(size), mft)) {
    engine_log_info("Can't read NTFS MFT.\n");
    engine_log_error("Can't read NTFS MFT.\n");
    return -1;
  }
  if (!read_whole(disk, mirror_area.data(), static_cast<u32>(size), mirror)) {
    engine_log_info("Can't read NTFS MFT mirror.\n");
    engine_log_error("Can't read NTFS MFT mirror.\n");
    return -1;
  }
  // Without a command the message for matching copies is logged twice.
  const bool no_command = command == nullptr || *command == nullptr;
  if (mft_area == mirror_area) {
    report_twice("MFT and MFT mirror matches perfectly.\n", no_command);
    return 0;
  }
  // Comes after the comparison, so equal copies are still reported when boot_offset is set; just
  // the trial listings are refused.
  if (partition->boot_offset != 0) {
    report_twice("Please quit Quarnel and reboot your computer before trying to fix the MFT.\n", true);
    return -1;
  }
  const u32 area = static_cast<u32>(size);
  // The mirror's area reads as the MFT here, and the second call does the reverse, so each listing
  // depends on one copy alone.
  const int from_mft = try_copy(disk, partition, verbose, mirror, mft, area, "NTFS listing using MFT:\n");
  if (from_mft == NO_NTFS_LIBRARY) {
    engine_log_info("Can't determine which MFT is correct, ntfslib is missing.\n");
    engine_log_error("Can't determine which MFT is correct, ntfslib is missing.\n");
    return 0;
  }
  const int from_mirror = try_copy(disk, partition, verbose, mft, mirror, area, "NTFS listing using MFT mirror:\n");
  // A copy wins when it ranks strictly higher and its listing was good: 1 against 0 or -1 decides,
  // but 0 against -1 does not, as that copy merely opened.
  if (from_mft > from_mirror && from_mft > 0) {
    engine_log_info("Don't fix MFT mirror.\n");
  } else if (from_mirror > from_mft && from_mirror > 0) {
    engine_log_info("Don't fix MFT.\n");
  } else {
    // What remains is a tie or a pair without a good copy. Just 1 against 1 gives the second
    // message.
    const char* verdict = from_mft < 1 || from_mirror < 1 ? "MFT and MFT mirror are bad. Failed to repair them.\n"
                                                          : "Both MFT seems ok but they don't match, use chkdsk.\n";
    engine_log_error("%s", verdict);
    if (expert == 0) engine_log_info("%s", verdict);
  }
  return 0;
}
