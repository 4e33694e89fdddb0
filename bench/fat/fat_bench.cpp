// FAT repair benchmark: the unformat pass over a reformatted image (MB/s, files recovered,
// files whose name and bytes match the source tree, output bytes) and the boot-sector rebuild
// of an image whose boot sectors were wiped (seconds, bytes read per volume byte).
//
// Usage: fat_bench --image PATH [--source DIR] [--out DIR] [--rebuild PATH]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/support/counted_reads.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/fat_unformat.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/fat_repair/fat_rebuild.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Counting is attached straight after opening, before the caller starts a pass, so the pass's
// reads are in the total that counted_read_bytes gives. A disk that cannot be opened comes back as
// null.
disk_record* open_counted(const std::string& path, int flags) {
  disk_record* disk = file_test_availability(path.c_str(), 0, flags);
  if (disk != nullptr) count_reads(disk);
  return disk;
}

// Binary mode keeps line ends untouched, which the byte comparison needs. A file that cannot be
// opened gives an empty string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Runs the recovery over the whole image, then walks the output folder and pairs what it finds
// with the source tree. Only the fat_unformat call is timed; the comparison reads every file in
// full and would swamp the figure.
void unformat(const std::string& image, const std::string& source, const std::string& out) {
  disk_record* disk = open_counted(image, 0);
  if (disk == nullptr) return;
  // The output folder is emptied first, because every regular file found below it afterwards is
  // counted as output of this run.
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string folder = out + "/recup";
  // Zero-initialised, so the partition starts at offset 0; with the size set to the disk's, it
  // covers the whole image.
  partition_record partition{};
  partition.part_size = disk->disk_size;
  scan_range list;
  // The list head is a local variable and has to be initialised before ranges are attached to it.
  // free_scan_ranges releases them after the run.
  init_scan_range_head(&list);
  init_scan_ranges(&partition, disk, &list);
  carving_run run{};
  run.disk = disk;
  run.partition = &partition;
  run.output_folder = folder.c_str();
  run.folder_number = 1;
  run.offset = NO_RESUME_OFFSET;
  carving_options options{};
  const auto start = clock_type::now();
  fat_unformat(&run, &options, &list);
  const double elapsed = seconds_since(start);
  free_scan_ranges(&list);
  u64 output_bytes = 0;
  // A multiset, because several files can share both name and bytes and each copy has to count
  // separately.
  std::multiset<std::pair<std::string, std::string>> saved;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    output_bytes += e.file_size();
    if (!source.empty()) saved.insert({e.path().filename().string(), contents(e.path())});
  }
  unsigned named = 0;
  unsigned sources = 0;
  if (!source.empty()) {
    for (const auto& e : fs::recursive_directory_iterator(source)) {
      if (!e.is_regular_file()) continue;
      ++sources;
      // Files are matched by name and contents without their folder, so a file recovered into a
      // different folder still counts.
      const auto found = saved.find({e.path().filename().string(), contents(e.path())});
      if (found == saved.end()) continue;
      ++named;
      // A recovered file is used up by its match. With two identical source files and one
      // recovered copy, the result is 1 of 2.
      saved.erase(found);
    }
  }
  // The last figure shows how often the image is read over: 150 MB read from a 100 MB image prints
  // as 1.50.
  std::printf("unformat: %.2f s, %.1f MB/s over %.0f MB, %.2f bytes read per image byte\n", elapsed,
              static_cast<double>(disk->disk_size) / 1e6 / elapsed, static_cast<double>(disk->disk_size) / 1e6,
              static_cast<double>(counted_read_bytes()) / static_cast<double>(disk->disk_size));
  std::printf("unformat: %u files recovered, %u of %u source files with their name and bytes, %.1f MB written\n",
              run.files_saved, named, sources, static_cast<double>(output_bytes) / 1e6);
  disk->release(disk);
}

void rebuild(const std::string& image) {
  // Opened for writing because the command below includes write, so the pass can change the image
  // file itself. Use a copy if the wiped state is needed again.
  disk_record* disk = open_counted(image, DISK_ACCESS_READ_WRITE);
  if (disk == nullptr) return;
  partition_record partition{};
  partition.part_size = disk->disk_size;
  const char* command = "noconfirm,write";
  const auto start = clock_type::now();
  rebuild_FAT_BS(disk, &partition, 0, 0, 0, &command);
  const double elapsed = seconds_since(start);
  std::printf("rebuild: %.2f s, %.4f bytes read per volume byte (%.1f MB read)\n", elapsed,
              static_cast<double>(counted_read_bytes()) / static_cast<double>(disk->disk_size),
              static_cast<double>(counted_read_bytes()) / 1e6);
  disk->release(disk);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  // Arguments are taken in pairs of flag and value. A last flag without a value is dropped, and a
  // repeated flag keeps its later value.
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (args.count("--image") == 0 && args.count("--rebuild") == 0) {
    std::fprintf(stderr, "usage: %s --image PATH [--source DIR] [--out DIR] [--rebuild PATH]\n", argv[0]);
    return 2;
  }
  engine_log_set_mask(0);
  // A missing --source becomes an empty string, which unformat takes as no comparison. Without
  // --out the output goes beside the image, so disk.img gives disk.img.out, and unformat deletes
  // what that folder held.
  if (args.count("--image") != 0)
    unformat(args["--image"], args["--source"], args.count("--out") != 0 ? args["--out"] : args["--image"] + ".out");
  if (args.count("--rebuild") != 0) rebuild(args["--rebuild"]);
  return 0;
}
