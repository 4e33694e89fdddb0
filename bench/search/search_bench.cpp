// Partition search benchmark. For each image it runs the deep walk (fast_mode 0), the deeper walk
// (fast_mode 1) and the quick walk, with the scheme the disk autodetects and again with the GPT
// scheme forced, and prints the wall time, the bytes read per byte of disk (counted at read_at),
// the locations visited, the user CPU time per location (the walk's own work, the kernel's
// reading apart) and the true and false finds against the image's truth file (a find is true
// when it starts where a partition starts and its size lies between the file system's and the
// partition's).
// The road row runs the deep search job on a copy of the image, writes its final table there and
// reports the planted partitions in it, the false finds, whether sfdisk lists the planted starts
// and sizes and finds the table clean, writes outside the table sectors, and the roles given.
// In the same run the peers read the image with the page cache dropped before each: dd bs=1M,
// and gpart (-g -f -n s on images up to 1 GiB only, and -g -n 2048), timed with hyperfine; their
// bytes read come from /proc/PID/io (rchar).
//
//   search_bench [--folder DIR] [--mib N] [--big] [--no-peers] [IMAGE [TRUTH.csv|TRUTH.truth]]...
// Without images it makes the benchmark images (make_bench_images.sh) at N MiB (default 256)
// and, with --big, at 64 GiB, then the recovery test disks (make_recovery_images.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/counted_reads.h"
#include "bench/support/cpu_time.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/base/job_messages.h"
#include "engine/fs/search/search_jobs.h"
#include "engine/fs/search/search_walk.h"

namespace {

struct truth_row {
  u64 start;
  u64 fs_bytes;
  u64 part_bytes;
};

std::vector<truth_row> read_truth(const std::string& path) {
  std::vector<truth_row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    truth_row row{};
    if (std::sscanf(line.c_str(), "%llu,%llu,%llu", reinterpret_cast<unsigned long long*>(&row.start),
                    reinterpret_cast<unsigned long long*>(&row.fs_bytes),
                    reinterpret_cast<unsigned long long*>(&row.part_bytes)) == 3)
      rows.push_back(row);
  }
  return rows;
}

void drop_cache(const std::string& image) {
  const std::string command = "dd if='" + image + "' iflag=nocache count=0 status=none";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not drop the page cache of %s\n", image.c_str());
}

using walk_fn = partition_list* (*)(disk_record*, u64*);
partition_list* deep_walk(disk_record* disk, u64* visited) {
  return search_walk({disk, nullptr, 0, 0, 0, nullptr, false, true, visited});
}
// The recovery flow's second pass: the backup-sector and track locations, and no skipping over
// what was found, so every location of the scheme is visited.
partition_list* deeper_walk(disk_record* disk, u64* visited) {
  return search_walk({disk, nullptr, 0, 0, 1, nullptr, false, true, visited});
}
partition_list* quick_walk(disk_record* disk, u64* visited) {
  return search_walk({disk, nullptr, 5, 0, 0, nullptr, true, true, visited});
}

void run_walk(const std::string& image, const std::vector<truth_row>& truth, const char* walk_name, walk_fn walk,
              bool force_gpt) {
  disk_record* disk = file_test_availability(image.c_str(), 0, 0);
  if (disk == nullptr) {
    std::printf("%s: cannot open\n", image.c_str());
    return;
  }
  autodetect_partition_scheme(disk);
  if (force_gpt) disk->scheme = &scheme_gpt;
  count_reads(disk);
  u64 visited = 0;
  drop_cache(image);
  const double user_begin = process_user_seconds();
  const auto begin = std::chrono::steady_clock::now();
  partition_list* found = walk(disk, &visited);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double user = process_user_seconds() - user_begin;
  int true_finds = 0;
  int false_finds = 0;
  for (const partition_list* node = found; node != nullptr; node = node->next) {
    bool match = false;
    for (const truth_row& row : truth)
      match = match || (node->part->part_offset == row.start && node->part->part_size <= row.part_bytes &&
                        node->part->part_size + 1048576 >= row.fs_bytes);
    (match ? true_finds : false_finds)++;
  }
  std::printf("  %-6s %-8s %-7s %9.2f s  %6.3f B/B  %12llu loc  %7.3f us user/loc  %d/%zu true  %d false\n",
              walk_name, disk->scheme->name, force_gpt ? "(GPT)" : "", seconds,
              static_cast<double>(counted_read_bytes()) / static_cast<double>(disk->disk_size),
              static_cast<unsigned long long>(visited), visited != 0 ? user * 1e6 / static_cast<double>(visited) : 0.0,
              true_finds, truth.size(), false_finds);
  partition_list_free(found);
  disk->release(disk);
}

partition_list* road_list = nullptr;
std::intptr_t take_final_list(job_window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == WM_DEEP_SEARCH_PROGRESS && wparam == DEEP_SEARCH_FINISHED)
    road_list = reinterpret_cast<partition_list*>(lparam);
  return 0;
}

// Writes that land inside a partition of the final list.
const partition_list* road_written_list = nullptr;
int road_outside_writes = 0;
int (*device_write)(disk_record*, const void*, u32, u64) = nullptr;
int checking_write(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  for (const partition_list* n = road_written_list; n != nullptr; n = n->next)
    if (n->part->status != STATUS_EXT && offset < n->part->part_offset + n->part->part_size &&
        offset + count > n->part->part_offset)
      ++road_outside_writes;
  return device_write(disk, buffer, count, offset);
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool planted(const partition_record* p, const std::vector<truth_row>& truth) {
  for (const truth_row& row : truth)
    if (p->part_offset == row.start && p->part_size <= row.part_bytes && p->part_size + 1048576 >= row.fs_bytes)
      return true;
  return false;
}

void run_road(const std::string& image, const std::vector<truth_row>& truth) {
  const std::string copy = image + ".road";
  if (std::system(("cp --sparse=always '" + image + "' '" + copy + "'").c_str()) != 0) return;
  disk_record* disk = file_test_availability(copy.c_str(), 0, DISK_ACCESS_READ_WRITE);
  if (disk == nullptr) return;
  autodetect_partition_scheme(disk);
  count_reads(disk);
  device_write = disk->write_at;
  disk->write_at = checking_write;
  drop_cache(copy);
  set_job_message_receiver(take_final_list);
  int window = 0;
  const auto begin = std::chrono::steady_clock::now();
  partition_list* hints = disk->scheme->read_table != nullptr ? disk->scheme->read_table(disk, 0, 0) : nullptr;
  deep_search_job(disk, hints, &window);
  partition_list_free(hints);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  set_job_message_receiver(nullptr);
  int true_finds = 0, false_finds = 0;
  std::string roles;
  for (const partition_list* n = road_list; n != nullptr; n = n->next) {
    if (n->part->status == STATUS_EXT) continue;
    (planted(n->part, truth) ? true_finds : false_finds)++;
    roles += n->part->status == STATUS_LOGICAL ? 'L' : 'P';
  }
  road_written_list = road_list;
  road_outside_writes = 0;
  const int written = write_found_table(disk, road_list);
  const double read_per_byte = static_cast<double>(counted_read_bytes()) / static_cast<double>(disk->disk_size);
  const char* scheme = disk->scheme->name;
  const u64 sector_size = disk->sector_size;
  disk->release(disk);
  // fdisk's listing of the written table in the disk's own units (sfdisk takes an image in
  // 512-byte sectors): every planted partition at its exact start.
  const std::string units = std::to_string(sector_size);
  const std::string listing =
      command_output("PATH=$PATH:/usr/sbin fdisk -b " + units + " -l -o Device,Start,Sectors '" + copy + "' 2>&1");
  const std::regex entry(R"(\.road\d+\s+(\d+)\s+(\d+))");
  std::size_t listed_planted = 0;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), entry); it != std::sregex_iterator(); ++it) {
    partition_record p{};
    p.part_offset = std::stoull((*it)[1]) * sector_size;
    p.part_size = std::stoull((*it)[2]) * sector_size;
    if (planted(&p, truth)) ++listed_planted;
  }
  const bool clean =
      sector_size == 512
          ? std::system(("PATH=$PATH:/usr/sbin sfdisk -V '" + copy + "' > /dev/null 2>&1").c_str()) == 0
          : listing.find("corrupt") == std::string::npos && listing.find("mismatch") == std::string::npos;
  const bool correct = written == 1 && clean && listed_planted == truth.size() && road_outside_writes == 0;
  std::printf("  road  %-8s %9.2f s  %6.3f B/B  %d/%zu planted  %d false  table %s (written %d in %llu-byte "
              "sectors, %s %s, %d writes in partitions)  roles %s\n",
              scheme, seconds, read_per_byte, true_finds, truth.size(), false_finds, correct ? "correct" : "WRONG",
              written, static_cast<unsigned long long>(sector_size), sector_size == 512 ? "sfdisk -V" : "fdisk -l",
              clean ? "clean" : "dirty", road_outside_writes, roles.c_str());
  partition_list_free(road_list);
  road_list = nullptr;
  std::remove(copy.c_str());
}

// rchar of a command run to its end (read while it is a zombie, before it is reaped).
unsigned long long peer_rchar(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  unsigned long long rchar = 0;
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  while (io >> key)
    if (key == "rchar:") io >> rchar;
  waitpid(pid, nullptr, 0);
  return rchar;
}

double hyperfine_seconds(const std::string& image, const std::string& command) {
  const std::string csv = "/tmp/search_bench_hyperfine.csv";
  const std::string line = "hyperfine --style none --runs 1 --prepare \"dd if='" + image +
                           "' iflag=nocache count=0 status=none\" --export-csv " + csv + " \"" + command +
                           "\" > /dev/null 2>&1";
  if (std::system(line.c_str()) != 0) return -1;
  std::ifstream in(csv);
  std::string header;
  std::string row;
  std::getline(in, header);
  std::getline(in, row);
  // command,mean,...: the command may hold commas, the mean is the 6th field from the end.
  std::vector<std::string> fields;
  std::stringstream split(row);
  for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
  return fields.size() >= 7 ? std::atof(fields[fields.size() - 7].c_str()) : -1;
}

void run_peer(const std::string& image, u64 size, const char* name, const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  const double seconds = hyperfine_seconds(image, command + " > /dev/null 2>&1");
  const unsigned long long rchar = peer_rchar(argv);
  std::printf("  %-22s %9.2f s  %6.3f B/B\n", name, seconds, static_cast<double>(rchar) / static_cast<double>(size));
}

void bench_image(const std::string& image, const std::string& truth_path, bool peers) {
  const std::vector<truth_row> truth = read_truth(truth_path);
  std::ifstream probe(image, std::ios::binary | std::ios::ate);
  const u64 size = static_cast<u64>(probe.tellg());
  std::printf("%s (%.1f MiB, %zu planted)\n", image.c_str(), static_cast<double>(size) / 1048576.0, truth.size());
  for (bool gpt : {false, true}) {
    run_walk(image, truth, "deep", deep_walk, gpt);
    run_walk(image, truth, "deeper", deeper_walk, gpt);
    run_walk(image, truth, "quick", quick_walk, gpt);
  }
  run_road(image, truth);
  if (!peers) return;
  // dd and gpart would read terabytes of holes: past 64 GiB the peers are left out.
  if (size > (u64{64} << 30)) {
    std::printf("  peers left out: %.1f TiB image\n", static_cast<double>(size) / 1099511627776.0);
    return;
  }
  run_peer(image, size, "dd bs=1M", {"dd", "if=" + image, "of=/dev/null", "bs=1M", "status=none"});
  // The full scan takes a long time: test-size images (up to 1 GiB) only.
  if (size <= (u64{1} << 30)) run_peer(image, size, "gpart -g -f -n s", {"gpart", "-g", "-f", "-n", "s", image});
  run_peer(image, size, "gpart -g -n 2048", {"gpart", "-g", "-n", "2048", image});
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "/tmp/search_bench";
  int mib = 256;
  bool big = false;
  bool peers = true;
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc)
      folder = argv[++i];
    else if (a == "--mib" && i + 1 < argc)
      mib = std::atoi(argv[++i]);
    else if (a == "--big")
      big = true;
    else if (a == "--no-peers")
      peers = false;
    else
      images.push_back(a);
  }
  engine_log_set_mask(0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!images.empty()) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      const bool has_truth =
          i + 1 < images.size() && (ends_with(images[i + 1], ".csv") || ends_with(images[i + 1], ".truth"));
      bench_image(images[i], has_truth ? images[i + 1] : "", peers);
      if (has_truth) ++i;
    }
    return 0;
  }
  const std::string script = std::string(KORVALEN_SOURCE_DIR) + "/bench/search/make_bench_images.sh";
  std::vector<std::pair<std::string, int>> sets = {{folder + "/small", mib}};
  if (big) sets.push_back({folder + "/big", 65536});
  for (const auto& [dir, set_mib] : sets) {
    const std::string make = "bash " + script + " " + dir + " " + std::to_string(set_mib);
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make the images in %s\n", dir.c_str());
      return 1;
    }
    for (const char* name : {"mbr", "gpt", "ntfs_wiped", "packed", "gpt_free"})
      bench_image(dir + "/" + name + ".img", dir + "/" + name + ".truth", peers);
  }
  // The disks whose tables the search must give back whole (the test fixtures), at test size and,
  // with --big, 50 times larger (the 3 TiB disk stays as it is and is measured once).
  const std::string recovery_script =
      std::string(KORVALEN_SOURCE_DIR) + "/engine/fs/search/fixtures/make_recovery_images.sh";
  std::vector<std::pair<std::string, int>> scales = {{folder + "/small", 1}};
  if (big) scales.push_back({folder + "/big", 50});
  for (const auto& [dir, scale] : scales) {
    const std::string make = "bash " + recovery_script + " " + dir + " " + std::to_string(scale);
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make the recovery disks in %s\n", dir.c_str());
      return 1;
    }
    for (const char* name : {"gpt_deleted", "gpt_3t", "gpt_five", "repartitioned", "gpt_4k", "zeroed_first"}) {
      if (scale != 1 && std::string(name) == "gpt_3t") continue;
      const std::string base = dir + "/recovery/" + name;
      bench_image(base + ".img", base + ".truth", peers);
    }
  }
  return 0;
}
