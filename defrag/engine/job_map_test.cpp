/*
 * Checks the cluster map on simulated volumes mounted as M. One table gives cell counts and volume
 * sizes and compares result, trace line and the job's fields. The other paints a single file in
 * each row and reads the colour of the first cell, which shows the order in which a file's states
 * decide its colour.
 */
#include "defrag/engine/job_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// In normal order the clusters per cell are rounded up: 1000 clusters in 300 cells make 4 a cell,
// which fills 250 cells and leaves 50 unused. With more cells than clusters the ratio turns round:
// 100 clusters in 300 cells get 3 cells each. The byte count in the row for the smallest int32_t
// is 2147483648 cells times 14 colours times 8 bytes, so it changes with the number of colours.
TEST(JobMap, SizesAgainstTheVolume) {
  struct row {
    int32_t cells;
    uint64_t clusters;
    int result;
    const char* line;  // expected in the trace after "allocate_map: "
  } rows[] = {
      {0, 1000, 0, "map size = 0"},
      {1, 1000, 0, "normal order 1000 : 1000 : 1000: 0"},
      {300, 1000, 0, "normal order 1000 : 4 : 4: 50"},
      {999, 1000, 0, "normal order 1000 : 2 : 2: 499"},
      {1000, 1000, 0, "normal order 1000 : 1 : 1: 0"},
      {1001, 1000, 0, "opposite order 1000 : 1 : 1"},
      {300, 100, 0, "opposite order 100 : 3 : 0"},
      {-1, 1000, -4, "map size = 4294967295"},
      {std::numeric_limits<int32_t>::min(), 1000, -4, "cannot allocate 240518168576 bytes of memory"},
      {std::numeric_limits<int32_t>::max(), 1000, -4, "cannot allocate"},
      {300, 0, -1, "map size = 300"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    kvsim::VolumeConfig config;
    config.total_clusters = r.clusters;
    kvsim::Volume volume(config);
    TraceCapture trace;
    job_context job{};
    job.volume_letter = 'M';
    {
      // The mount covers just the allocation; filling and freeing work on the job's own memory.
      kvsim::Mount mount('M', volume);
      EXPECT_EQ(allocate_map(&job, r.cells), r.result);
    }
    EXPECT_TRUE(trace.contains(std::string("allocate_map: ") + r.line));
    // Zero cells succeed too, but without a map, so that row belongs to the other branch.
    if (r.result == 0 && r.cells > 0) {
      ASSERT_NE(job.progress.cluster_map, nullptr);
      EXPECT_EQ(job.progress.cluster_map_size, r.cells);
      fill_cluster_map(&job);
      // Nothing has been painted yet, and a fresh map shows CELL_SYSTEM.
      EXPECT_EQ(job.progress.cluster_map[0], CELL_SYSTEM);
    } else {
      EXPECT_EQ(job.progress.cluster_map, nullptr);
      EXPECT_EQ(job.progress.cluster_map_size, 0);
      EXPECT_EQ(job.map.cells, nullptr);
    }
    // Called after refused allocations as well, where both pointers are null.
    free_cluster_map(&job);
    EXPECT_EQ(job.progress.cluster_map, nullptr);
    EXPECT_EQ(job.map.cells, nullptr);
  }
}

// A file list entry with its map, freed with it.
struct test_file {
  nvx_filelist_entry entry{};
  std::wstring path, name;
  test_file(const wchar_t* p, const wchar_t* n, uint32_t attributes, uint32_t flags,
            std::vector<std::pair<uint64_t, uint64_t>> runs)
      : path(p), name(n) {
    // The entry points into this object's own strings and owns its extents, so a copy would share
    // both and free the extents twice.
    entry.path = path.data();
    entry.name = name.data();
    entry.attributes = attributes;
    entry.engine_flags = flags;
    uint64_t vcn = 0;
    for (auto [lcn, length] : runs) {
      append_extent(&entry.disposition, vcn, lcn, length);
      // Runs follow each other without gaps in the file: {0, 2} and {8, 2} start at vcn 0 and 2.
      vcn += length;
    }
    entry.disposition.fragments = runs.size();
  }
  ~test_file() { clear_disposition(&entry.disposition); }
};

// The rows combine states to show which one wins: the MFT over locked, locked over fragmented. The
// MFT row spells path and name in different case, and both must still match.
TEST(JobMap, FilesPaintTheirStateColour) {
  constexpr uint32_t dir = NVX_FILE_ATTRIBUTE_DIRECTORY, compressed = NVX_FILE_ATTRIBUTE_COMPRESSED;
  struct row {
    const char* what;
    const char* fs;
    const wchar_t* path;
    const wchar_t* name;
    uint32_t attributes, flags;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    uint8_t colour;
  } rows[] = {
      {"contiguous", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, 0, {{0, 4}}, CELL_UNFRAGMENTED},
      {"over the limit", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, EF_OVER_LIMIT, {{0, 4}},
       CELL_UNFRAGMENTED_OVER_LIMIT},
      {"fragmented", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, 0, {{0, 2}, {8, 2}}, CELL_FRAGMENTED},
      {"fragmented but ignored", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, EF_IGNORED, {{0, 2}, {8, 2}},
       CELL_UNFRAGMENTED},
      {"directory", "NTFS", L"\\??\\M:\\d", L"d", dir, 0, {{0, 4}}, CELL_DIRECTORY},
      {"compressed", "NTFS", L"\\??\\M:\\c", L"c", compressed, EF_OVER_LIMIT, {{0, 4}},
       CELL_COMPRESSED_OVER_LIMIT},
      {"locked", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, EF_LOCKED, {{0, 4}}, CELL_SYSTEM},
      {"locked, fragmented, over the limit", "NTFS", L"\\??\\M:\\a.txt", L"a.txt", 0, EF_LOCKED | EF_OVER_LIMIT,
       {{0, 2}, {8, 2}}, CELL_SYSTEM_OVER_LIMIT},
      {"the MFT, locked", "NTFS", L"\\??\\M:\\$MFT", L"$mft", 0, EF_LOCKED, {{0, 4}}, CELL_MFT},
      {"$Mft below the root", "NTFS", L"\\??\\M:\\x\\$MFT", L"$MFT", 0, 0, {{0, 4}}, CELL_UNFRAGMENTED},
      {"$Mft on FAT", "FAT32", L"\\??\\M:\\$MFT", L"$MFT", 0, 0, {{0, 4}}, CELL_UNFRAGMENTED},
  };
  TraceCapture trace;
  for (const row& r : rows) {
    kvsim::Volume volume(kvsim::VolumeConfig{});
    kvsim::Mount mount('M', volume);
    job_context job{};
    job.volume_letter = 'M';
    // A run {0, 4} fills the first cell, while {0, 2} covers half of it and must still show over
    // the CELL_SYSTEM left in the rest.
    ASSERT_EQ(allocate_map(&job, 16384), 0);  // 4 clusters a cell
    // Set after allocate_map, which fetches the volume description itself.
    std::strcpy(job.volume.fs_name, r.fs);
    test_file file(r.path, r.name, r.attributes, r.flags, r.runs);
    paint_file(&job, &file.entry, CELL_SYSTEM);
    fill_cluster_map(&job);
    EXPECT_EQ(job.progress.cluster_map[0], r.colour) << r.what;
    // paint_file has already asked once, so on NTFS this call answers from the stored flag.
    EXPECT_EQ(file_is_mft(&file.entry, &job), r.colour == CELL_MFT) << r.what;
    // The answer is kept for NTFS volumes only.
    EXPECT_EQ((file.entry.engine_flags & (EF_IS_MFT | EF_NOT_MFT)) != 0, std::strcmp(r.fs, "NTFS") == 0) << r.what;
    free_cluster_map(&job);
  }
}

}  // namespace
