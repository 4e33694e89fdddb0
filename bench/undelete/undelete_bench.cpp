// Undelete benchmark: lists a FAT or exFAT image's whole tree and recovers every deleted file
// into a folder, printing the times, how many files came out byte-identical at their paths,
// wrong or missing, how many damaged ones were reported intact, and the image digest before and
// after. With a truth file (made by make_fat_bench_image.py or the test fixtures) it scores, per
// tool; tsk_recover, when installed, runs on the same image beside it (median of 3, wall and CPU).
//
// Usage: undelete_bench IMAGE [TRUTH] [SECTOR_SIZE] [OUTPUT_FOLDER]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench/undelete/bench_image.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/listing/reader_choice.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/undelete_test_support.h"

using namespace undeletetest;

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
  std::map<std::string, listed_file> listed;
  const run_time listing = time_of([&] { listed = list_tree(disk, &partition, &session); });
  session.output_folder = bench.out.data();
  std::map<std::string, int> results;
  unsigned deleted_listed = 0;
  const run_time recovery = time_of([&] {
    for (const auto& [path, item] : listed) {
      if (item.directory || (item.entry.entry_flags & ENTRY_DELETED) == 0) continue;
      ++deleted_listed;
      std::snprintf(session.current_path, sizeof session.current_path, "%s", path.c_str());
      results[path] = session.copy_entry(disk, &partition, &session, &item.entry);
    }
  });
  session.output_folder = nullptr;
  session.close_session(&session);
  disk->release(disk);
  const run_time total{listing.wall + recovery.wall, listing.cpu + recovery.cpu};
  std::printf("entries listed %zu (deleted files %u)\n", listed.size(), deleted_listed);
  std::printf("listing %s, recovery %s, total %s\n", time_text(listing).c_str(), time_text(recovery).c_str(),
              time_text(total).c_str());
  const std::string tsk_out = bench.out + ".tsk_recover";
  const run_time tsk_time =
      median_command_time("tsk_recover " + shell_quoted(bench.image) + " " + shell_quoted(tsk_out), 3, [&] {
        std::filesystem::remove_all(tsk_out);
        std::filesystem::create_directories(tsk_out);
      });
  std::printf("tsk_recover (median of 3) %s", time_text(tsk_time).c_str());
  if (tsk_time.wall > 0 && tsk_time.cpu > 0)
    std::printf(", ratio wall %.2fx cpu %.2fx", total.wall / tsk_time.wall, total.cpu / tsk_time.cpu);
  std::printf("\n");
  if (!bench.truth_path.empty()) {
    const std::string sources = bench.truth_path.substr(0, bench.truth_path.size() - 6) + ".src/";
    print_recovery_score("Korvalen", bench.truth_path, sources, [&](const planted_file& f) {
      const auto found = results.find(f.path);
      if (found == results.end()) return recovery_outcome{false, "", -1};
      return recovery_outcome{true, found->second < 0 ? "" : bench.out + f.path, found->second == 0 ? 1 : 0};
    });
    if (tsk_time.wall >= 0) print_peer_score("tsk_recover", bench.truth_path, sources, tsk_out, false);
  }
  std::filesystem::remove_all(tsk_out);
  return print_digest_verdict(bench);
}
