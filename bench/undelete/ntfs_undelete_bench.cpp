// NTFS undelete benchmark: scans an NTFS image for deleted files, recovers each one into a
// folder with its path, and times the free-space removal of the carving. It prints the times,
// how many deleted files came out byte-identical at their paths, wrong or missing, how many
// damaged ones were reported intact, and the image digest before and after. The truth file
// (make_ntfs_bench_image.sh or the test fixtures) holds "state<TAB>listed path<TAB>source".
//
// Usage: ntfs_undelete_bench IMAGE TRUTH [SECTOR_SIZE] [OUTPUT_FOLDER]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/undelete/bench_image.h"
#include "engine/carve/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_util.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_util.h"

using namespace undeletetest;
using clock_type = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IMAGE TRUTH [SECTOR_SIZE] [OUTPUT_FOLDER]\n", argv[0]);
    return 2;
  }
  engine_log_set_mask(0);
  bench_image bench = open_bench_image(argc, argv);
  disk_record* disk = bench.disk;
  if (disk == nullptr) return 1;
  partition_record& partition = bench.partition;
  partition.upart_type = UP_NTFS;
  std::atomic<int> stop{0};
  dir_session session{};
  const auto t0 = clock_type::now();
  if (open_ntfs_dir_session(&session, disk, &partition, 0, &stop) != 0) {
    std::fprintf(stderr, "cannot open the file system\n");
    return 1;
  }
  ntfs_session_private* volume = ntfs_private_of(&session);
  file_entry_list list;
  init_file_entry_list(&list);
  const int count = ntfs_undelete_scan_to_list(volume, &list);
  const auto t1 = clock_type::now();
  std::map<std::string, u32> listed;
  for (file_entry* e = list.next; e != &list; e = e->next) listed[e->name] = e->inode;
  std::map<u32, int> verdicts;
  for (const auto& [name, inode] : listed)
    if (!verdicts.count(inode)) verdicts[inode] = undelete_ntfs_file(volume, inode, bench.out.c_str());
  const auto t2 = clock_type::now();
  free_file_entry_list(&list);
  session.close_session(&session);
  scan_range ranges;
  init_scan_range_head(&ranges);
  init_scan_ranges(&partition, disk, &ranges);
  const auto t3 = clock_type::now();
  remove_used_space(disk, &partition, &ranges);
  const auto t4 = clock_type::now();
  free_scan_ranges(&ranges);
  const double gib = static_cast<double>(disk->disk_size) / (1u << 30);
  disk->release(disk);
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("entries listed %d (records %zu)\n", count, verdicts.size());
  std::printf("listing %.2f s, recovery %.2f s, removal %.2f s per GiB\n", seconds(t0, t1), seconds(t1, t2),
              seconds(t3, t4) / gib);
  const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src";
  print_recovery_score(bench.truth_path, sources, [&](const planted_file& f) {
    const auto found = listed.find(f.path);
    if (found == listed.end()) return recovery_outcome{false, "", false};
    return recovery_outcome{true, bench.out + f.source, verdicts[found->second] == RECOVERED_INTACT};
  });
  return print_digest_verdict(bench);
}
