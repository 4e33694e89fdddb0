// NTFS undelete benchmark: scans an NTFS image for deleted files, recovers each one into a
// folder with its path, and times the free-space removal of the carving. Beside it, the same
// image goes through ntfsundelete (its scan -s and its recovery of every deleted file -u -m '*')
// and tsk_recover, when installed; each is timed as the median of 5 runs, wall and CPU. It prints the times and ratios, per
// tool how many planted deleted files were listed, recovered, exact, intact-and-exact, damaged
// but reported intact and right but reported not intact, and the image digest before and after. The truth file (make_ntfs_bench_image.sh or the test fixtures) holds
// "state<TAB>listed path<TAB>source".
//
// Usage: ntfs_undelete_bench IMAGE TRUTH [SECTOR_SIZE] [OUTPUT_FOLDER]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/undelete/bench_image.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_support.h"

using namespace undeletetest;

namespace {

constexpr int ROUNDS = 5;

void print_peer(const char* what, const char* peer, const run_time& korvalen, const run_time& time) {
  std::printf("%-34s Korvalen %s   %s %s", what, time_text(korvalen).c_str(), peer, time_text(time).c_str());
  if (time.wall > 0 && time.cpu > 0)
    std::printf("   ratio wall %.2fx cpu %.2fx", korvalen.wall / time.wall, korvalen.cpu / time.cpu);
  std::printf("\n");
}

}  // namespace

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
  std::vector<run_time> listings, recoveries;
  int count = 0;
  std::map<std::string, u32> listed;
  std::map<u32, int> verdicts;
  for (int round = 0; round < ROUNDS; ++round) {
    std::filesystem::remove_all(bench.out);
    listed.clear();
    verdicts.clear();
    dir_session session{};
    file_entry_list list;
    init_file_entry_list(&list);
    bool opened = false;
    listings.push_back(time_of([&] {
      opened = open_ntfs_dir_session(&session, disk, &partition, 0, &stop) == 0;
      if (opened) count = ntfs_undelete_scan_to_list(ntfs_private_of(&session), &list);
    }));
    if (!opened) {
      std::fprintf(stderr, "cannot open the file system\n");
      return 1;
    }
    recoveries.push_back(time_of([&] {
      ntfs_session_private* volume = ntfs_private_of(&session);
      for (file_entry* e = list.next; e != &list; e = e->next) listed[e->name] = e->inode;
      for (const auto& [name, inode] : listed)
        if (!verdicts.count(inode)) verdicts[inode] = undelete_ntfs_file(volume, inode, bench.out.c_str());
    }));
    free_file_entry_list(&list);
    session.close_session(&session);
  }
  const run_time listing = median_time(listings), recovery = median_time(recoveries);
  scan_range ranges;
  init_scan_range_head(&ranges);
  init_scan_ranges(&partition, disk, &ranges);
  const run_time removal = time_of([&] { remove_used_space(disk, &partition, &ranges); });
  free_scan_ranges(&ranges);
  const double gib = static_cast<double>(disk->disk_size) / (1u << 30);
  disk->release(disk);

  std::printf("entries listed %d (records %zu), medians of %d runs\n", count, verdicts.size(), ROUNDS);
  const std::string image = shell_quoted(bench.image);
  const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src";
  print_peer("listing (ntfsundelete -s)", "ntfsundelete", listing, median_command_time("ntfsundelete -s " + image, ROUNDS));
  const auto emptied = [](const std::string& folder) {
    return [folder] {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    };
  };
  const std::string undelete_out = bench.out + ".ntfsundelete";
  const run_time undelete_time = median_command_time(
      "ntfsundelete -u -m '*' -d " + shell_quoted(undelete_out) + " " + image, ROUNDS, emptied(undelete_out));
  print_peer("recovery (ntfsundelete -u -m '*')", "ntfsundelete", recovery, undelete_time);
  const std::string tsk_out = bench.out + ".tsk_recover";
  const run_time tsk_time =
      median_command_time("tsk_recover " + image + " " + shell_quoted(tsk_out), ROUNDS, emptied(tsk_out));
  print_peer("listing and recovery (tsk_recover)", "tsk_recover",
             {listing.wall + recovery.wall, listing.cpu + recovery.cpu}, tsk_time);
  std::printf("free-space removal %.2f s per GiB (cpu %.2f s)\n", removal.wall / gib, removal.cpu / gib);
  print_recovery_score("Korvalen", bench.truth_path, sources, [&](const planted_file& f) {
    const auto found = listed.find(f.path);
    if (found == listed.end()) return recovery_outcome{false, "", -1};
    const int verdict = verdicts[found->second];
    return recovery_outcome{true, verdict == RECOVERY_FAILED ? "" : bench.out + f.source,
                            verdict == RECOVERED_INTACT ? 1 : 0};
  });
  if (undelete_time.wall >= 0) print_peer_score("ntfsundelete", bench.truth_path, sources, undelete_out, true);
  if (tsk_time.wall >= 0) print_peer_score("tsk_recover", bench.truth_path, sources, tsk_out, false);
  std::filesystem::remove_all(undelete_out);
  std::filesystem::remove_all(tsk_out);
  return print_digest_verdict(bench);
}
