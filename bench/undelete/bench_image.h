#pragma once
// What both undelete benchmarks share: the command line (IMAGE [TRUTH] [SECTOR_SIZE]
// [OUTPUT_FOLDER]), the image opened with its digest taken, the score against the truth file
// and the closing digest line.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/undelete/undelete_test_util.h"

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
  std::string output_path;
  bool reported_intact;
};

// Prints how many planted deleted files came out byte-identical, wrong or missing, and how many
// damaged ones were reported intact. sources: the folder prefix of the truth's source names.
void print_recovery_score(const std::string& truth_path, const std::string& sources,
                          const std::function<recovery_outcome(const undeletetest::planted_file&)>& outcome);

// Prints the digests before and after; the exit code: 0 when the image is unchanged.
int print_digest_verdict(const bench_image& bench);
