/*
 * Opens an image for an undelete run, times the work and scores the result against the truth file.
 * Timing goes through timed, which pairs a wall clock with a chosen CPU clock, and a negative wall
 * time carries failure from there through the medians to the printed text. The digest taken at
 * opening is compared with a fresh one at the end, so the closing check must come after all work
 * on the image.
 */
#include "bench/undelete/bench_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/support/cpu_time.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/fs/fs_test_support.h"

using namespace undeletetest;

// Needs argv[1]. The output folder is deleted with everything in it, so copies left by an earlier
// run cannot count as recovered.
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
    // The command line's sector size, 512 by default, replaces what the device chose, in both
    // fields that hold it.
    bench.disk->sector_size = sector;
    bench.disk->geometry.bytes_per_sector = sector;
  }
  if (bench.disk != nullptr) bench.partition = fstest::fresh_partition(0, bench.disk->disk_size);
  return bench;
}

void print_recovery_score(const char* tool, const std::string& truth_path, const std::string& sources,
                          const std::function<recovery_outcome(const planted_file&)>& outcome) {
  unsigned planted = 0, listed = 0, recovered = 0, exact = 0, intact_exact = 0, damaged_intact = 0,
           right_not_intact = 0;
  bool verdicts = false;
  for (const planted_file& f : read_truth(truth_path)) {
    if (f.state == "live") continue;
    ++planted;
    const recovery_outcome o = outcome(f);
    listed += o.listed;
    // A single verdict of 0 or 1 selects the long line; a tool that gives -1 throughout gets the
    // short one.
    verdicts = verdicts || o.verdict >= 0;
    // A listed file without a copy on disk stops here: it counts as listed but enters none of the
    // later figures.
    if (o.output_path.empty() || !std::filesystem::is_regular_file(o.output_path)) continue;
    ++recovered;
    const bool same = file_bytes(o.output_path) == file_bytes(sources + f.source);
    exact += same;
    intact_exact += same && o.verdict == 1;
    damaged_intact += !same && o.verdict == 1;
    right_not_intact += same && o.verdict == 0;
  }
  if (verdicts)
    std::printf("%-13s planted %5u listed %5u recovered %5u exact %5u intact-and-exact %5u "
                "damaged-reported-intact %4u right-bytes-reported-not-intact %4u\n",
                tool, planted, listed, recovered, exact, intact_exact, damaged_intact, right_not_intact);
  else
    std::printf("%-13s planted %5u listed %5u recovered %5u exact %5u (no verdicts)\n", tool, planted, listed,
                recovered, exact);
}

void print_peer_score(const char* tool, const std::string& truth_path, const std::string& sources,
                      const std::string& folder, bool by_name) {
  print_recovery_score(tool, truth_path, sources, [&](const planted_file& f) {
    const std::string path =
        folder + (by_name ? "/" + std::filesystem::path(f.path).filename().string() : f.path);
    const bool there = std::filesystem::is_regular_file(path);
    return recovery_outcome{there, there ? path : "", -1};
  });
}

namespace {

// body's wall time, and the processor time that cpu_seconds counts meanwhile.
run_time timed(double (*cpu_seconds)(), const std::function<bool()>& body) {
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = body();
  run_time time{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                cpu_seconds() - cpu};
  // A failed body gives the default -1 times, whatever was measured.
  return ok ? time : run_time{};
}

// Takes a copy because it sorts. The list must not be empty, which median_time checks first. An
// even count averages the middle two: 1, 2, 4, 9 give 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// Wall and CPU medians are taken apart, so the two figures may come from different runs.
run_time median_time(std::vector<run_time> runs) {
  std::vector<double> walls, cpus;
  for (const run_time& r : runs) {
    if (r.wall < 0) return {};
    walls.push_back(r.wall);
    cpus.push_back(r.cpu);
  }
  if (runs.empty()) return {};
  return {median(walls), median(cpus)};
}

run_time time_of(const std::function<void()>& body) {
  return timed(process_cpu_seconds, [&] {
    body();
    return true;
  });
}

run_time median_command_time(const std::string& command, int rounds, const std::function<void()>& before) {
  std::vector<run_time> runs;
  for (int round = 0; round < rounds; ++round) {
    // Runs outside the timed part, so its cost is not charged to the command.
    if (before) before();
    // std::system returns after waiting for the shell, so the children's clock already holds this
    // run. A missing command makes the shell exit with a nonzero status and counts as failed.
    runs.push_back(
        timed(children_cpu_seconds, [&] { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }));
    if (runs.back().wall < 0) return {};
  }
  return median_time(runs);
}

std::string time_text(const run_time& time) {
  if (time.wall < 0) return "failed or missing";
  char text[64];
  std::snprintf(text, sizeof text, "wall %6.2f s  cpu %6.2f s", time.wall, time.cpu);
  return text;
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int print_digest_verdict(const bench_image& bench) {
  const std::uint64_t after = file_digest(bench.image);
  std::printf("image digest before %016llx after %016llx (%s)\n",
              static_cast<unsigned long long>(bench.digest_before), static_cast<unsigned long long>(after),
              bench.digest_before == after ? "unchanged" : "CHANGED");
  return bench.digest_before == after ? 0 : 1;
}
