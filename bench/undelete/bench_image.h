#pragma once
// What both undelete benchmarks share: the command line (IMAGE [TRUTH] [SECTOR_SIZE]
// [OUTPUT_FOLDER]), the image opened with its digest taken, the score against the truth file
// and the closing digest line.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/undelete/undelete_test_support.h"

struct bench_image {
  std::string image, truth_path, out;
  std::uint64_t digest_before = 0;
  disk_record* disk = nullptr;  // null when the image cannot be opened
  partition_record partition{};
};

// Reads the command line, empties the output folder, takes the image's digest and opens it as
// one partition covering the whole image.
bench_image open_bench_image(int argc, char** argv);

// How one planted deleted file came out.
struct recovery_outcome {
  bool listed;
  std::string output_path;  // where its copy should be; empty when none was written
  int verdict;              // 1 reported intact, 0 reported not intact, -1 the tool gives none
};

// Prints one line for a tool: of the planted deleted files, how many were listed, recovered
// (a copy exists), exact (its bytes are the source's), intact-and-exact, damaged but reported
// intact, and right but reported not intact. sources: the folder prefix of the truth's sources.
void print_recovery_score(const char* tool, const std::string& truth_path, const std::string& sources,
                          const std::function<recovery_outcome(const undeletetest::planted_file&)>& outcome);
// The same for a peer that writes what it recovers under folder: a copy found there by the
// file's listed path (by_name: by its name alone) counts as listed and recovered.
void print_peer_score(const char* tool, const std::string& truth_path, const std::string& sources,
                      const std::string& folder, bool by_name);

// Wall and CPU seconds (user and system) of one run; negative when it failed.
struct run_time {
  double wall = -1, cpu = -1;
};
// The median of the wall times and of the CPU times; negative when there are none or one failed.
run_time median_time(std::vector<run_time> runs);
// One call of body, with this process's CPU time.
run_time time_of(const std::function<void()>& body);
// The median of rounds runs of a shell command (its output discarded, CPU time its children's);
// before runs ahead of each (say, to empty an output folder).
run_time median_command_time(const std::string& command, int rounds, const std::function<void()>& before = {});
// "wall 1.23 s  cpu 0.98 s", or "failed or missing".
std::string time_text(const run_time& time);
std::string shell_quoted(const std::string& text);

// Prints the digests before and after; the exit code: 0 when the image is unchanged.
int print_digest_verdict(const bench_image& bench);
