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
  const std::string image = argv[1];
  const std::string truth_path = argv[2];
  const unsigned sector = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 512;
  const std::string out = argc > 4 ? argv[4] : image + ".recovered";
  std::filesystem::remove_all(out);
  const std::uint64_t before = file_digest(image);
  disk_record* disk = fstest::open_image_disk(image, sector);
  if (disk == nullptr) return 1;
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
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
    if (!verdicts.count(inode)) verdicts[inode] = undelete_ntfs_file(volume, inode, out.c_str());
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
  const std::uint64_t after = file_digest(image);
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("entries listed %d (records %zu)\n", count, verdicts.size());
  std::printf("listing %.2f s, recovery %.2f s, removal %.2f s per GiB\n", seconds(t0, t1), seconds(t1, t2),
              seconds(t3, t4) / gib);
  unsigned identical = 0, wrong = 0, missing = 0, damaged_intact = 0, reported_intact = 0, planted = 0;
  const std::string sources = truth_path.substr(0, truth_path.size() - 6) + ".src";
  for (const planted_file& f : read_truth(truth_path)) {
    if (f.state == "live") continue;
    ++planted;
    const auto found = listed.find(f.path);
    if (found == listed.end()) {
      ++missing;
      continue;
    }
    const int verdict = verdicts[found->second];
    const bool same = file_bytes(out + f.source) == file_bytes(sources + f.source);
    same ? ++identical : ++wrong;
    if (verdict == RECOVERED_INTACT) ++reported_intact;
    if (verdict == RECOVERED_INTACT && !same) ++damaged_intact;
  }
  std::printf("deleted files planted %u: byte-identical at their paths %u, wrong %u, missing %u\n", planted,
              identical, wrong, missing);
  std::printf("reported intact %u, of which damaged %u\n", reported_intact, damaged_intact);
  std::printf("image digest before %016llx after %016llx (%s)\n", static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after), before == after ? "unchanged" : "CHANGED");
  return before == after ? 0 : 1;
}
