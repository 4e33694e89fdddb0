// NTFS boot-sector tools benchmark: rebuild_NTFS_BS with the primary boot sector wiped, with both
// wiped, and with the MFT's and the mirror's first records wiped as well (the search then finds
// nothing and scans the partition one and a half times), and repair_MFT on the volume as it is.
// Sectors are "wiped" by redirecting their reads to zeros: the image is only read.
//
// Usage: boot_tools_bench --image PATH [--sector-size N]
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "bench/support/counted_reads.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/ntfs.h"

using clock_type = std::chrono::steady_clock;

namespace {

struct variant {
  const char* name;
  bool backup;
  bool records;
};

void report(const char* what, const char* name, double seconds, u64 size) {
  std::printf("%-12s %-26s %8.3f s  %14llu bytes read  %.6f per partition byte  %8.1f MB/s\n", what, name, seconds,
              static_cast<unsigned long long>(counted_read_bytes()), static_cast<double>(counted_read_bytes()) / static_cast<double>(size),
              seconds > 0 ? static_cast<double>(counted_read_bytes()) / 1e6 / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (args.count("--image") == 0) {
    std::fprintf(stderr, "usage: %s --image PATH [--sector-size N]\n", argv[0]);
    return 2;
  }
  engine_log_set_mask(0);
  disk_record* disk = file_test_availability(args["--image"].c_str(), 0, 0);
  if (disk == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", args["--image"].c_str());
    return 1;
  }
  if (args.count("--sector-size") != 0) disk->sector_size = static_cast<u32>(std::stoul(args["--sector-size"]));
  // Counted below the redirections: zeros given for wiped sectors are not reads.
  count_reads(disk);
  const u32 ss = disk->sector_size;
  const u64 size = disk->disk_size / ss * ss;
  std::vector<u8> boot(ss < 512 ? 512 : ss);
  disk->read_at(disk, boot.data(), static_cast<u32>(boot.size()), 0);
  const u64 cluster = static_cast<u64>(le16(&boot[11])) * ntfs_sectors_per_cluster(boot.data());
  const std::vector<u8> zeros(65536 > boot.size() ? 65536 : boot.size());
  std::printf("image: %s, %.2f GiB, sector %u, cluster %llu\n", args["--image"].c_str(),
              static_cast<double>(size) / (1u << 30), ss, static_cast<unsigned long long>(cluster));

  const variant variants[] = {{"primary wiped", false, false},
                              {"both wiped", true, false},
                              {"both and MFT records wiped", true, true}};
  for (const variant& v : variants) {
    partition_record partition{};
    partition.part_size = size;
    // Origin and length of each wiped range: boot sectors, then the first MFT record of each copy.
    std::vector<std::pair<u64, u32>> wiped = {{0, static_cast<u32>(boot.size())}};
    if (v.backup) wiped.push_back({size - ss, static_cast<u32>(boot.size())});
    if (v.records && cluster != 0) {
      wiped.push_back({le64(&boot[48]) * cluster, static_cast<u32>(zeros.size())});
      wiped.push_back({le64(&boot[56]) * cluster, static_cast<u32>(zeros.size())});
    }
    for (const auto& [origin, length] : wiped) io_redir_add_redir(disk, origin, length, 0, zeros.data());
    reset_counted_reads();
    const char* command = "dump";
    const auto start = clock_type::now();
    rebuild_NTFS_BS(&partition, disk, 0, 0, &command);
    report("rebuild", v.name, std::chrono::duration<double>(clock_type::now() - start).count(), size);
    for (const auto& range : wiped) io_redir_del_redir(disk, range.first);
  }
  partition_record partition{};
  partition.part_size = size;
  reset_counted_reads();
  const auto start = clock_type::now();
  repair_MFT(disk, &partition, 0, 0, nullptr);
  report("repair_MFT", "as it is", std::chrono::duration<double>(clock_type::now() - start).count(), size);
  disk->release(disk);
  return 0;
}
