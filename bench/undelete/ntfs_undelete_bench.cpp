// NTFS undelete benchmark: scans an NTFS image for deleted files, recovers each one into a
// folder with its path, and times the free-space removal of the carving. Beside it, the same
// image goes through ntfsundelete (its scan -s and its recovery of every deleted file -u -m '*')
// and tsk_recover, when installed; each is timed best of 3. It prints the times and ratios, per
// tool how many planted deleted files were listed, recovered, exact, intact-and-exact, damaged
// but reported intact and right but reported not intact, and the image digest before and after. The truth file (make_ntfs_bench_image.sh or the test fixtures) holds
// "state<TAB>listed path<TAB>source".
//
// Usage: ntfs_undelete_bench IMAGE TRUTH [SECTOR_SIZE] [OUTPUT_FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

constexpr int ROUNDS = 3;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The best of ROUNDS runs of a peer that writes into folder, emptied before each run; the last
// run's output stays for the score.
double best_peer_time(const std::string& command, const std::string& folder) {
  double best = -1;
  for (int round = 0; round < ROUNDS; ++round) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const double time = best_command_time(command, 1);
    if (time < 0) return -1;
    best = best < 0 ? time : std::min(best, time);
  }
  return best;
}

void print_peer(const char* what, const char* peer, double korvalen, double time) {
  if (time < 0) {
    std::printf("%-34s Korvalen %7.2f s   %s failed or missing\n", what, korvalen, peer);
    return;
  }
  std::printf("%-34s Korvalen %7.2f s   %s %7.2f s   ratio %.2fx\n", what, korvalen, peer, time, korvalen / time);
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
  double listing = -1, recovery = -1;
  int count = 0;
  std::map<std::string, u32> listed;
  std::map<u32, int> verdicts;
  for (int round = 0; round < ROUNDS; ++round) {
    std::filesystem::remove_all(bench.out);
    listed.clear();
    verdicts.clear();
    dir_session session{};
    const auto t0 = clock_type::now();
    if (open_ntfs_dir_session(&session, disk, &partition, 0, &stop) != 0) {
      std::fprintf(stderr, "cannot open the file system\n");
      return 1;
    }
    ntfs_session_private* volume = ntfs_private_of(&session);
    file_entry_list list;
    init_file_entry_list(&list);
    count = ntfs_undelete_scan_to_list(volume, &list);
    const double listed_in = seconds_since(t0);
    const auto t1 = clock_type::now();
    for (file_entry* e = list.next; e != &list; e = e->next) listed[e->name] = e->inode;
    for (const auto& [name, inode] : listed)
      if (!verdicts.count(inode)) verdicts[inode] = undelete_ntfs_file(volume, inode, bench.out.c_str());
    const double recovered_in = seconds_since(t1);
    free_file_entry_list(&list);
    session.close_session(&session);
    listing = listing < 0 ? listed_in : std::min(listing, listed_in);
    recovery = recovery < 0 ? recovered_in : std::min(recovery, recovered_in);
  }
  scan_range ranges;
  init_scan_range_head(&ranges);
  init_scan_ranges(&partition, disk, &ranges);
  const auto t3 = clock_type::now();
  remove_used_space(disk, &partition, &ranges);
  const double removal = seconds_since(t3);
  free_scan_ranges(&ranges);
  const double gib = static_cast<double>(disk->disk_size) / (1u << 30);
  disk->release(disk);

  std::printf("entries listed %d (records %zu), best of %d\n", count, verdicts.size(), ROUNDS);
  const std::string image = shell_quoted(bench.image);
  const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src";
  print_peer("listing (ntfsundelete -s)", "ntfsundelete", listing, best_command_time("ntfsundelete -s " + image, ROUNDS));
  const std::string undelete_out = bench.out + ".ntfsundelete";
  const double undelete_time =
      best_peer_time("ntfsundelete -u -m '*' -d " + shell_quoted(undelete_out) + " " + image, undelete_out);
  print_peer("recovery (ntfsundelete -u -m '*')", "ntfsundelete", recovery, undelete_time);
  const std::string tsk_out = bench.out + ".tsk_recover";
  const double tsk_time = best_peer_time("tsk_recover " + image + " " + shell_quoted(tsk_out), tsk_out);
  print_peer("listing and recovery (tsk_recover)", "tsk_recover", listing + recovery, tsk_time);
  std::printf("free-space removal %.2f s per GiB\n", removal / gib);
  print_recovery_score("Korvalen", bench.truth_path, sources, [&](const planted_file& f) {
    const auto found = listed.find(f.path);
    if (found == listed.end()) return recovery_outcome{false, "", -1};
    const int verdict = verdicts[found->second];
    return recovery_outcome{true, verdict == RECOVERY_FAILED ? "" : bench.out + f.source,
                            verdict == RECOVERED_INTACT ? 1 : 0};
  });
  if (undelete_time >= 0) print_peer_score("ntfsundelete", bench.truth_path, sources, undelete_out, true);
  if (tsk_time >= 0) print_peer_score("tsk_recover", bench.truth_path, sources, tsk_out, false);
  std::filesystem::remove_all(undelete_out);
  std::filesystem::remove_all(tsk_out);
  return print_digest_verdict(bench);
}
