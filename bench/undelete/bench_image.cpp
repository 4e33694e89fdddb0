#include "bench/undelete/bench_image.h"

#include <cstdio>
#include <filesystem>

#include "engine/disk/device/file_device.h"
#include "engine/fs/fs_test_util.h"

using namespace undeletetest;

bench_image open_bench_image(int argc, char** argv) {
  bench_image bench;
  bench.image = argv[1];
  bench.truth_path = argc > 2 ? argv[2] : "";
  const unsigned sector = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 512;
  bench.out = argc > 4 ? argv[4] : bench.image + ".recovered";
  std::filesystem::remove_all(bench.out);
  bench.digest_before = file_digest(bench.image);
  // The program's own file device, read-only, as a recovery from an image would open it.
  bench.disk = file_test_availability(bench.image.c_str(), 0, 0);
  if (bench.disk != nullptr) {
    bench.disk->sector_size = sector;
    bench.disk->geometry.bytes_per_sector = sector;
  }
  if (bench.disk != nullptr) bench.partition = fstest::fresh_partition(0, bench.disk->disk_size);
  return bench;
}

void print_recovery_score(const std::string& truth_path, const std::string& sources,
                          const std::function<recovery_outcome(const planted_file&)>& outcome) {
  unsigned identical = 0, wrong = 0, missing = 0, damaged_intact = 0, reported_intact = 0, planted = 0;
  for (const planted_file& f : read_truth(truth_path)) {
    if (f.state == "live") continue;
    ++planted;
    const recovery_outcome o = outcome(f);
    if (!o.listed) {
      ++missing;
      continue;
    }
    const bool same = file_bytes(o.output_path) == file_bytes(sources + f.source);
    same ? ++identical : ++wrong;
    if (o.reported_intact) ++reported_intact;
    if (o.reported_intact && !same) ++damaged_intact;
  }
  std::printf("deleted files planted %u: byte-identical at their paths %u, wrong %u, missing %u\n", planted,
              identical, wrong, missing);
  std::printf("reported intact %u, of which damaged %u\n", reported_intact, damaged_intact);
}

int print_digest_verdict(const bench_image& bench) {
  const std::uint64_t after = file_digest(bench.image);
  std::printf("image digest before %016llx after %016llx (%s)\n",
              static_cast<unsigned long long>(bench.digest_before), static_cast<unsigned long long>(after),
              bench.digest_before == after ? "unchanged" : "CHANGED");
  return bench.digest_before == after ? 0 : 1;
}
