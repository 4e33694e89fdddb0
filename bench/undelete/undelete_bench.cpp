// Undelete benchmark: lists a FAT or exFAT image's whole tree and recovers every deleted file
// into a folder, printing the times, how many files came out byte-identical at their paths,
// wrong or missing, how many damaged ones were reported intact, and the image digest before and
// after. With a truth file (made by make_fat_bench_image.py or the test fixtures) it scores, per
// tool; tsk_recover, when installed, runs on the same image beside it (best of 3).
//
// Usage: undelete_bench IMAGE [TRUTH] [SECTOR_SIZE] [OUTPUT_FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench/undelete/bench_image.h"
#include "engine/disk/helpers/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_util.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/undelete_test_util.h"

using namespace undeletetest;
using clock_type = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE [TRUTH] [SECTOR_SIZE] [OUTPUT_FOLDER]\n", argv[0]);
    return 2;
  }
  engine_log_set_mask(0);
  bench_image bench = open_bench_image(argc, argv);
  disk_record* disk = bench.disk;
  if (disk == nullptr) return 1;
  partition_record& partition = bench.partition;
  std::vector<unsigned char> boot(512);
  disk->read_at(disk, boot.data(), 512, 0);
  partition.upart_type = std::memcmp(boot.data() + 3, "EXFAT   ", 8) == 0 ? UP_EXFAT : UP_FAT32;
  if (partition.upart_type == UP_FAT32 && std::memcmp(boot.data() + 82, "FAT32", 5) != 0)
    partition.upart_type = std::memcmp(boot.data() + 54, "FAT12", 5) == 0 ? UP_FAT12 : UP_FAT16;
  dir_session session{};
  if (open_dir_session(&session, &partition, disk, 0) != 0) {
    std::fprintf(stderr, "cannot open the file system\n");
    return 1;
  }
  const auto t0 = clock_type::now();
  const auto listed = list_tree(disk, &partition, &session);
  const auto t1 = clock_type::now();
  session.output_folder = bench.out.data();
  std::map<std::string, int> results;
  unsigned deleted_listed = 0;
  for (const auto& [path, item] : listed) {
    if (item.directory || (item.entry.entry_flags & ENTRY_DELETED) == 0) continue;
    ++deleted_listed;
    std::snprintf(session.current_path, sizeof session.current_path, "%s", path.c_str());
    results[path] = session.copy_entry(disk, &partition, &session, &item.entry);
  }
  const auto t2 = clock_type::now();
  session.output_folder = nullptr;
  session.close_session(&session);
  disk->release(disk);
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("entries listed %zu (deleted files %u)\n", listed.size(), deleted_listed);
  std::printf("listing %.2f s, recovery %.2f s, total %.2f s\n", seconds(t0, t1), seconds(t1, t2), seconds(t0, t2));
  const std::string tsk_out = bench.out + ".tsk_recover";
  double tsk_time = -1;
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(tsk_out);
    std::filesystem::create_directories(tsk_out);
    const double time = best_command_time("tsk_recover " + shell_quoted(bench.image) + " " + shell_quoted(tsk_out), 1);
    if (time < 0) break;
    tsk_time = tsk_time < 0 ? time : std::min(tsk_time, time);
  }
  if (tsk_time < 0)
    std::printf("tsk_recover failed or missing\n");
  else
    std::printf("tsk_recover (best of 3) %.2f s, ratio %.2fx\n", tsk_time, seconds(t0, t2) / tsk_time);
  if (!bench.truth_path.empty()) {
    const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src/";
    print_recovery_score("Korvalen", bench.truth_path, sources, [&](const planted_file& f) {
      const auto found = results.find(f.path);
      if (found == results.end()) return recovery_outcome{false, "", -1};
      return recovery_outcome{true, found->second < 0 ? "" : bench.out + f.path, found->second == 0 ? 1 : 0};
    });
    if (tsk_time >= 0) print_peer_score("tsk_recover", bench.truth_path, sources, tsk_out, false);
  }
  std::filesystem::remove_all(tsk_out);
  return print_digest_verdict(bench);
}
