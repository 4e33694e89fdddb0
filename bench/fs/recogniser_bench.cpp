// How fast the file-system recognisers reject what is not theirs: every member's partition
// check is run at successive sector positions of a 1 GiB image of random bytes and of one of
// zeroes, and the checks per second are printed, with the time a probe of every sector of such
// a disk by every member would take. The images are made in a scratch folder and removed.
//
//   fs_recogniser_bench [--seconds S] [--folder DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/recognisers.h"

namespace {

constexpr std::uint64_t IMAGE_BYTES = std::uint64_t{1} << 30;
// One position per 512-byte sector, which makes 2097152 positions in the 1 GiB image.
constexpr std::uint64_t STEP = 512;

using clock_type = std::chrono::steady_clock;

bool write_random_image(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // 131072 words of 8 bytes make 1 MiB, so 1024 chunks give exactly IMAGE_BYTES.
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  // A fixed start value makes the same image on every run, which keeps results comparable. It must
  // not be zero: the shifts and xors below would then produce nothing but zeroes.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0; written < IMAGE_BYTES && out; written += chunk.size() * 8) {
    for (auto& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
  return static_cast<bool>(out);
}

// Creates an empty file and extends it to full size; the added part reads as zeroes, so no data
// has to be written. The error code overload reports failure through the return value instead of
// throwing.
bool write_zero_image(const std::string& path) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::error_code error;
  std::filesystem::resize_file(path, IMAGE_BYTES, error);
  return !error;
}

struct rate {
  double checks_per_second;
  std::uint64_t recognised;
};

// Runs one check at successive positions for about `seconds` (or over the whole image).
rate run_member(disk_record* disk, const recogniser_member& member, double seconds) {
  partition_record partition{};
  std::uint64_t checks = 0;
  std::uint64_t recognised = 0;
  const auto start = clock_type::now();
  const auto budget = std::chrono::duration<double>(seconds);
  for (std::uint64_t position = 0; position < disk->disk_size; position += STEP) {
    // The record is reused, so it is reset before each check to keep whatever the last check left
    // in it from reaching the next position.
    reset_partition_record(&partition, &scheme_none);
    partition.part_offset = position;
    // The candidate partition runs from the position to the end of the disk: at position 512 its
    // size is 1073741312 bytes.
    partition.part_size = disk->disk_size - position;
    // A check returns zero when it accepts the position.
    if (member.check(disk, &partition, 0) == 0) ++recognised;
    ++checks;
    // The clock is read once in 64 checks to keep its cost out of the rate. A slow member can
    // therefore overrun its budget, since the time is not looked at between those points.
    if ((checks & 63) == 0 && clock_type::now() - start > budget) break;
  }
  const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  // Divides by the time really spent, not by the budget, so an overrun does not distort the rate:
  // 6400 checks in 1.25 s give 5120 a second.
  return {checks / elapsed, recognised};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  std::string folder = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  engine_log_set_mask(0);
  const std::string images[2] = {folder + "/kv_bench_random.img", folder + "/kv_bench_zero.img"};
  if (!write_random_image(images[0]) || !write_zero_image(images[1])) {
    std::fprintf(stderr, "cannot write the 1 GiB images in %s\n", folder.c_str());
    return 1;
  }
  // Both disks are opened once and shared by all members, so opening is not part of the measured
  // time.
  disk_record* disks[2] = {file_test_availability(images[0].c_str(), 0, 0),
                           file_test_availability(images[1].c_str(), 0, 0)};
  if (disks[0] == nullptr || disks[1] == nullptr) {
    std::fprintf(stderr, "cannot open the images\n");
    return 1;
  }
  std::printf("Partition checks at successive 512-byte positions of a 1 GiB image, %.1f s per member\n", seconds);
  std::printf("%-20s %14s %14s %10s\n", "member", "random /s", "zeroes /s", "found");
  double seconds_per_position[2] = {0, 0};
  for (std::size_t m = 0; m < recogniser_member_count; ++m) {
    const recogniser_member& member = recogniser_members[m];
    const rate random = run_member(disks[0], member, seconds);
    const rate zeroes = run_member(disks[1], member, seconds);
    std::printf("%-20s %14.0f %14.0f %10llu\n", member.name, random.checks_per_second, zeroes.checks_per_second,
                static_cast<unsigned long long>(random.recognised + zeroes.recognised));
    // Times add up across members where rates do not. Two members at 1000 and 250 checks/s need
    // 0.001 + 0.004 = 0.005 s for one position, which is 200 positions/s and 400 checks/s.
    seconds_per_position[0] += 1.0 / random.checks_per_second;
    seconds_per_position[1] += 1.0 / zeroes.checks_per_second;
  }
  // The totals below are projected from the measured rates, not timed: 0.005 s a position over
  // 2097152 positions comes to about 10486 s.
  const double positions = static_cast<double>(IMAGE_BYTES / STEP);
  std::printf("all %zu members at one position: random %.0f positions/s (%.0f checks/s), zeroes %.0f positions/s "
              "(%.0f checks/s)\n",
              recogniser_member_count, 1 / seconds_per_position[0],
              recogniser_member_count / seconds_per_position[0], 1 / seconds_per_position[1],
              recogniser_member_count / seconds_per_position[1]);
  std::printf("every member at every sector of 1 GiB: random %.0f s, zeroes %.0f s\n",
              positions * seconds_per_position[0], positions * seconds_per_position[1]);
  // The disks are released before their files are removed, since Windows normally refuses to
  // delete a file that is still open.
  for (disk_record* disk : disks) disk->release(disk);
  for (const std::string& image : images) std::filesystem::remove(image);
  return 0;
}
