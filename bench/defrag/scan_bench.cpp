// How long the volume scans of the defragmentation engine take on a simulated volume: the
// MFT scan of an NTFS volume and the tree walk of a FAT volume (and of the same NTFS volume
// walked by directories), with maps read as the engine reads them, in milliseconds per 100,000
// files. Each list is also checked against the simulator's own truth.
//
//   defrag_scan_bench [--files N] [--rounds R] [--seed S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/scan/nvx_scan_disk.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr uint32_t kEngineFlags = NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST | NVX_FTW_SKIP_RESIDENT_STREAMS;

double milliseconds_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct measured {
  double best_ms = 1e300;
  size_t entries = 0;
  bool exact = false;
};

template <class Scan>
measured run(int rounds, const std::vector<kvsim::EntryTruth>& truth, Scan scan) {
  measured m;
  for (int round = 0; round < rounds; round++) {
    auto start = clock_type::now();
    nvx_filelist_entry* list = scan();
    m.best_ms = std::min(m.best_ms, milliseconds_since(start));
    std::vector<kvsim::EntryTruth> listed = kvsim::listed_entries(list);
    nvx_free_filelist(list);
    m.entries = listed.size();
    m.exact = kvsim::compare_lists(truth, listed, false).empty();
  }
  return m;
}

void report(const char* what, uint64_t files, const measured& m) {
  std::printf("%-34s %8.1f ms  %8.1f ms per 100,000 files  %7zu entries  %s\n", what, m.best_ms,
              m.best_ms * 100000.0 / static_cast<double>(files), m.entries,
              m.exact ? "list equals the simulator's" : "LIST DIFFERS from the simulator's");
}

// The simulator's own share of the MFT scan: the record requests of a scan, made and answered
// without anything being read from the answers.
double record_requests_alone(uint64_t records, uint32_t record_size) {
  nvx_file* volume = nvx_fopen(L"\\??\\S:", "r");
  std::vector<unsigned char> answer(record_size + 12);
  auto start = clock_type::now();
  for (uint64_t n = records; n-- > 0;) {
    ULONG_PTR returned = 0;
    nvx_io().fs_control(volume->handle, FSCTL_GET_NTFS_FILE_RECORD, &n, sizeof n, answer.data(),
                        static_cast<ULONG>(answer.size()), &returned);
  }
  double ms = milliseconds_since(start);
  nvx_fclose(volume);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t files = 100000;
  int rounds = 3;
  uint32_t seed = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--files")) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seed")) seed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  if (nvx_init() != 0) {
    std::fprintf(stderr, "the native layer did not start\n");
    return 1;
  }
  std::printf("simulated volumes of %llu files, best of %d rounds\n", static_cast<unsigned long long>(files), rounds);

  kvsim::BuildOptions options;
  options.files = files;
  options.seed = seed;
  auto start = clock_type::now();
  auto ntfs = kvsim::build_volume(options);
  std::printf("NTFS volume built in %.0f ms: %llu records, %llu clusters\n", milliseconds_since(start),
              static_cast<unsigned long long>(ntfs->record_count()),
              static_cast<unsigned long long>(ntfs->config().total_clusters));
  options.ntfs = false;
  start = clock_type::now();
  auto fat = kvsim::build_volume(options);
  std::printf("FAT volume built in %.0f ms\n", milliseconds_since(start));

  kvsim::Mount ntfs_mount('S', *ntfs), fat_mount('T', *fat);
  report("MFT scan (NTFS)", files, run(rounds, kvsim::mft_scan_truth(*ntfs, 'S', true), [] {
           return nvx_scan_disk('S', kEngineFlags, nullptr, nullptr, nullptr, nullptr);
         }));
  double alone = record_requests_alone(ntfs->record_count(), ntfs->config().record_size);
  std::printf("%-34s %8.1f ms  %8.1f ms per 100,000 files\n", "  of which the simulator's records", alone,
              alone * 100000.0 / static_cast<double>(files));
  report("tree walk (FAT)", files, run(rounds, kvsim::tree_walk_truth(*fat, 'T', true), [] {
           return nvx_scan_disk('T', kEngineFlags, nullptr, nullptr, nullptr, nullptr);
         }));
  report("tree walk by directories (NTFS)", files,
         run(rounds, kvsim::tree_walk_truth(*ntfs, kvsim::kRootRecord, u"\\??\\S:\\", true), [] {
           return nvx_ftw(L"\\??\\S:\\", NVX_FTW_WALK_SUBDIRS | kEngineFlags, nullptr, nullptr, nullptr, nullptr);
         }));
  return 0;
}
