// Benchmark: autodetection and table reading of 16 image-backed disks, and partition image
// writing in MB/s against a plain dd copy of the same partition in the same run.
//   disk_table_bench [work folder] [image MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/jobs/image_writer.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Hands the command line to the shell and returns its status, where zero means success.
int run(const std::string& command) { return std::system(command.c_str()); }

// Sixteen disks: the fixture images, repeated until there are sixteen.
std::vector<std::string> table_images(const fs::path& work) {
  // The script receives the work folder as its argument. A non-zero status gives an empty list,
  // which main takes as the sign to stop.
  if (run("bash " TABLE_IMAGE_SCRIPT " " + work.string() + " > /dev/null") != 0) return {};
  const char* names[] = {"mbr_logicals25.img", "mbr_logicals26.img", "mbr_chs.img", "gpt.img",
                         "gpt_bad_primary.img", "blank_64m.img", "blank_3t.img", "humax.img", "xbox.img"};
  std::vector<std::string> images;
  // The index wraps after the nine names, so the sixteen entries are the nine in order and then
  // the first seven again, up to blank_3t.img.
  for (int i = 0; images.size() < 16; ++i) images.push_back((work / "tables" / names[i % 9]).string());
  return images;
}

// The timed part of a round covers opening the images, detection, reading the tables, freeing the
// lists and closing the disks, not the table reading alone.
void bench_tables(const std::vector<std::string>& images, int rounds) {
  double total = 0;
  double best = 1e9;
  std::size_t partitions = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = clock_type::now();
    // Reset every round, so the printed count belongs to one pass over the images and does not
    // grow with the number of rounds.
    partitions = 0;
    for (const std::string& name : images) {
      disk_record* disk = file_test_availability(name.c_str(), 0, 0);
      if (disk == nullptr) continue;
      autodetect_partition_scheme(disk);
      // The table is read through disk->scheme, so detection has to come before this call.
      partition_list* list = disk->scheme->read_table(disk, 0, 0);
      for (partition_list* node = list; node != nullptr; node = node->next) ++partitions;
      partition_list_free(list);
      disk->release(disk);
    }
    const double elapsed = seconds_since(start);
    total += elapsed;
    if (elapsed < best) best = elapsed;
  }
  // The mean is taken over the rounds, while the figure per disk comes from the best round: 8 ms
  // over 16 disks prints as 0.500 ms.
  std::printf("tables: %zu disks, %zu partitions, %d rounds: mean %.2f ms, best %.2f ms a round (%.3f ms a disk)\n",
              images.size(), partitions, rounds, 1000 * total / rounds, 1000 * best, 1000 * best / images.size());
}

void bench_image(const fs::path& work, u64 mib) {
  const fs::path source = work / "image_source.img";
  // 1 MiB, which has to agree with both dd commands: seek=1 at bs=1M when the source is made, and
  // skip=8 at bs=128K when it is copied. If one of them changes alone, the two copies cover
  // different bytes and the comparison fails.
  const u64 offset = 1 << 20;
  const u64 size = mib << 20;
  // A partition of random bytes after 1 MiB, read once so that both copies start from the cache.
  run("dd if=/dev/urandom of=" + source.string() + " bs=1M seek=1 count=" + std::to_string(mib) +
      " status=none && cat " + source.string() + " > /dev/null");
  disk_record* disk = file_test_availability(source.string().c_str(), 0, 0);
  if (disk == nullptr) return;
  // dd seeks past the first MiB, so the source holds no partition table to read. The record is
  // filled in by hand instead.
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_offset = offset;
  partition->part_size = size;
  const fs::path ours = work / "image_ours.img";
  const fs::path theirs = work / "image_dd.img";
  double best_ours = 1e9;
  double best_dd = 1e9;
  for (int round = 0; round < 3; ++round) {
    // The old copy is deleted before the clock starts, so every round writes a new file and the
    // deletion is not timed.
    fs::remove(theirs);
    auto start = clock_type::now();
    // Eight blocks of 128 KiB make one MiB, so 512 MiB is copied as 4096 blocks.
    run("dd if=" + source.string() + " of=" + theirs.string() + " bs=128K skip=8 count=" + std::to_string(mib * 8) +
        " status=none && sync " + theirs.string());
    best_dd = std::min(best_dd, seconds_since(start));
    fs::remove(ours);
    start = clock_type::now();
    const int result = write_partition_image(ours.string().c_str(), nullptr, disk, partition);
    // The sync is inside the timed part here as it is for dd, so both figures include getting the
    // data out of the cache.
    run("sync " + ours.string());
    best_ours = std::min(best_ours, seconds_since(start));
    if (result != 0) std::printf("image writer returned %d\n", result);
  }
  // cmp exits with zero only for equal files. It compares the copies left by the third round.
  const bool same = run("cmp -s " + ours.string() + " " + theirs.string()) == 0;
  // The size is in binary units but the speed in millions of bytes: 512 MiB in 0.5 s is 536870912
  // / 0.5 / 1e6, printed as 1074 MB/s.
  std::printf("image: %llu MiB partition, best of 3 with sync: writer %.0f MB/s, dd bs=128K %.0f MB/s (%s)\n",
              static_cast<unsigned long long>(mib), size / best_ours / 1e6, size / best_dd / 1e6,
              same ? "identical files" : "FILES DIFFER");
  engine_free(partition);
  disk->release(disk);
  fs::remove(source);
  fs::remove(ours);
  fs::remove(theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "korvalen-disk-bench";
  const u64 mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512;
  fs::create_directories(work);
  const std::vector<std::string> images = table_images(work);
  if (images.empty()) {
    std::fprintf(stderr, "could not make the table images\n");
    return 1;
  }
  bench_tables(images, 20);
  bench_image(work, mib);
  return 0;
}
