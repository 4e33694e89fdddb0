// NTFS undelete benchmark: scans an NTFS image for deleted files, recovers each one into a
// folder with its path, and times the free-space removal of the carving. Beside it, the same
// image goes through ntfsundelete (when installed): its scan (-s) and its recovery of every
// deleted file (-u -m '*'); each is timed best of 3. It
// prints the times and ratios, how many deleted files came out byte-identical at their paths,
// wrong or missing, how many damaged ones were reported intact, and the image digest before
// and after. The truth file (make_ntfs_bench_image.sh or the test fixtures) holds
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

// The best of three runs of a shell command (its output discarded); a negative time when it fails.
double best_command_time(const std::string& command) {
  double best = -1;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto start = clock_type::now();
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    const double time = seconds_since(start);
    if (status != 0) return -1;
    best = best < 0 ? time : std::min(best, time);
  }
  return best;
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void print_peer(const char* what, double korvalen, double peer) {
  if (peer < 0) {
    std::printf("%-34s Korvalen %7.2f s   ntfsundelete failed or missing\n", what, korvalen);
    return;
  }
  std::printf("%-34s Korvalen %7.2f s   ntfsundelete %7.2f s   ratio %.2fx\n", what, korvalen, peer, korvalen / peer);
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
  const std::string peer_out = bench.out + ".ntfsundelete";
  std::filesystem::remove_all(peer_out);
  std::filesystem::create_directories(peer_out);
  print_peer("listing (ntfsundelete -s)", listing, best_command_time("ntfsundelete -s " + image));
  print_peer("recovery (ntfsundelete -u -m '*')", recovery,
             best_command_time("ntfsundelete -u -m '*' -d " + shell_quoted(peer_out) + " " + image));
  std::printf("listing and recovery                Korvalen %7.2f s\n", listing + recovery);
  std::printf("free-space removal %.2f s per GiB\n", removal / gib);
  std::filesystem::remove_all(peer_out);
  const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src";
  print_recovery_score(bench.truth_path, sources, [&](const planted_file& f) {
    const auto found = listed.find(f.path);
    if (found == listed.end()) return recovery_outcome{false, "", false};
    return recovery_outcome{true, bench.out + f.source, verdicts[found->second] == RECOVERED_INTACT};
  });
  return print_digest_verdict(bench);
}
