/*
 * Runs the MFT scanner against simulated NTFS volumes and compares its list with what the
 * simulator knows to be on them. Volumes are built from a file count and a seed, mounted as S for
 * the length of a scope and scanned through nvx_scan_disk. Some tests expect an exact match;
 * others inject read faults or damage record bytes before mounting, then check the traces and how
 * much of the list is left. After each test the fixture checks that no simulated handle is still
 * open.
 */
#include <gtest/gtest.h>

#include <string>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/scan/nvx_scan_disk.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_compare.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"
#include "ondisk/mft_record.h"
#include "ondisk/ntfs_writer_test_support.h"

namespace {

constexpr uint32_t kEngineFlags = NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST | NVX_FTW_SKIP_RESIDENT_STREAMS;

class NvxMftScan : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nvx_init(), 0); }
  // Catches a scan that returns without closing the volume, on its failure paths as well.
  void TearDown() override { EXPECT_EQ(kvsim::open_sim_handles(), 0u); }

  static std::unique_ptr<kvsim::Volume> ntfs(uint64_t files, uint32_t seed = 11) {
    kvsim::BuildOptions o;
    o.files = files;
    o.seed = seed;
    return kvsim::build_volume(o);
  }
  // The entries are copied out before the list is freed, so tests can keep the result.
  static std::vector<kvsim::EntryTruth> scan(char letter, uint32_t flags = kEngineFlags) {
    nvx_filelist_entry* list = nvx_scan_disk(letter, flags, nullptr, nullptr, nullptr, nullptr);
    std::vector<kvsim::EntryTruth> out = kvsim::listed_entries(list);
    nvx_free_filelist(list);
    return out;
  }
  // The base record of some plain file with at least `runs` runs and no attribute list.
  static uint64_t plain_file(kvsim::Volume& v, size_t runs) {
    // The conditions leave a file with one stream and one link, so it has a single entry to look
    // for and all its runs are in its base record. The result is 0 when no file fits.
    for (const auto& [id, f] : v.files())
      if (id >= 64 && !f.directory && !v.plan(id).has_list && f.streams.size() == 1 && !f.streams[0].resident &&
          f.streams[0].runs.size() >= runs && f.links.size() == 1 && !f.reparse_tag)
        return id;
    return 0;
  }
};

TEST_F(NvxMftScan, ListsEveryStreamOfEveryFileWithItsMapAndPath) {
  TraceCapture trace;
  auto v = ntfs(20000);
  size_t with_list = 0, non_resident_list = 0;
  for (const auto& [id, f] : v->files()) {
    with_list += v->plan(id).has_list;
    non_resident_list += v->plan(id).has_list && !v->plan(id).list_resident;
  }
  // Make sure the built volume really has many attribute lists of both kinds; otherwise the
  // comparison below could pass without testing them.
  ASSERT_GT(with_list, 100u);
  ASSERT_GT(non_resident_list, 50u);
  std::string problem;
  ASSERT_TRUE(v->clusters_consistent(&problem)) << problem;
  kvsim::Mount mount('S', *v);
  // The letter is passed in lower case on purpose: the expected paths have a capital S, so this
  // also covers the upper-casing.
  std::vector<kvsim::EntryTruth> listed = scan('s');
  EXPECT_EQ(kvsim::compare_lists(kvsim::mft_scan_truth(*v, 'S', true), listed, true), "");
  size_t longest = 0;
  for (const auto& e : listed) longest = std::max(longest, e.path.size());
  EXPECT_GT(longest, 1000u);  // the deep tree: paths are never cut at 259 characters
  EXPECT_TRUE(trace.contains("INFO:  process_run_list: $BadClus file detected"));
  EXPECT_TRUE(trace.contains("INFO:  build_full_paths: fast binary search will be used"));
  EXPECT_FALSE(trace.contains("directory not found"));
}

// A file made after the volume was built (the job's report folder) takes a record number that
// no file's child record holds, so the attributes kept in child records are still found.
TEST_F(NvxMftScan, FileMadeLaterLeavesChildRecordsAlone) {
  auto v = ntfs(5000, 7);
  uint64_t after_last = v->files().rbegin()->first + 1;
  ASSERT_TRUE(v->record_in_use(after_last));  // some file's child record
  kvsim::Mount mount('S', *v);
  TraceCapture trace;
  ASSERT_EQ(nvx_create_directory(L"\\??\\S:\\reports"), 0);
  // The expected list is computed after the directory was made, so it is compared with the volume
  // as it now stands.
  EXPECT_EQ(kvsim::compare_lists(kvsim::mft_scan_truth(*v, 'S', true), scan('S'), true), "");
  EXPECT_FALSE(trace.contains("is not a child record"));
}

TEST_F(NvxMftScan, ResidentStreamsStayWithoutTheSkipFlag) {
  auto v = ntfs(2000, 12);
  kvsim::Mount mount('S', *v);
  EXPECT_EQ(kvsim::compare_lists(kvsim::mft_scan_truth(*v, 'S', false),
                                 scan('S', NVX_FTW_DUMP_FILES | NVX_FTW_KEEP_PARTIAL_LIST), true),
            "");
}

TEST_F(NvxMftScan, UnreadableRecordsAreSkippedAndRecordZeroEndsTheScan) {
  TraceCapture trace;
  auto v = ntfs(500, 13);
  uint64_t lost = plain_file(*v, 1);
  kvsim::Fault fault{kvsim::Request::file_record};
  fault.target = lost;
  fault.status = STATUS_DEVICE_NOT_READY;
  v->inject(fault);
  kvsim::Mount mount('S', *v);
  std::vector<kvsim::EntryTruth> expected = kvsim::mft_scan_truth(*v, 'S', true);
  // Only the entries of the lost record may be missing. The neighbours must still be there, which
  // shows that the scan steps down by one after a failure.
  expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const auto& e) { return e.mft_id == lost; }),
                 expected.end());
  EXPECT_EQ(kvsim::compare_lists(expected, scan('S'), true), "");

  // Record 0 is needed for the record count before the walk begins, so the list is empty even
  // though partial lists are kept.
  fault.target = 0;
  v->inject(fault);
  EXPECT_TRUE(scan('S').empty());
  EXPECT_TRUE(trace.contains("ERROR: get_number_of_file_records: cannot read $Mft file record: 0xc00000a3 status: "));
  EXPECT_TRUE(trace.contains("ERROR: scan_mft: mft scan failed"));
}

// Damage to one record: the scan reports it, keeps what it could read, and goes on.
TEST_F(NvxMftScan, DamagedRecordsAreReportedAndSurvived) {
  auto v = ntfs(800, 14);
  uint64_t victim = plain_file(*v, 3);
  ASSERT_NE(victim, 0u);
  const uint64_t first = v->file(victim).streams[0].runs[0].lcn;
  // The cluster number as three little-endian bytes for a run with header 0x31. Run offsets are
  // signed, so this works for clusters below 0x800000.
  const uint8_t lcn[3] = {uint8_t(first), uint8_t(first >> 8), uint8_t(first >> 16)};
  // Writes a new run list over the victim's data attribute (it has room for 12 bytes).
  auto rewrite_runs = [](std::vector<uint8_t> list) {
    // The list is captured by value, because the damage function runs after rewrite_runs has
    // returned.
    return [list](std::vector<uint8_t>& b) {
      mft::record r{b.data(), static_cast<uint32_t>(b.size())};
      mft::attribute_cursor cursor(r);
      mft::attribute a;
      // The cursor gives pointers into the record, so a.data - b.data() turns one into a vector
      // index. The 16-bit value at 0x20 of a non-resident attribute is the offset of its run list,
      // where the new bytes go.
      while (cursor.next(&a) == mft::attribute_step::attribute)
        if (a.type == mft::kData) std::copy(list.begin(), list.end(), b.begin() + (a.data - b.data()) + mft::get_u16(a.data + 0x20));
    };
  };
  // In both run list rows the first run is valid: header 0x31 means one length byte and three
  // offset bytes. The second header is the broken one: 0x19 claims nine length bytes, and 0x41
  // moves the start 0x7FFFFFFF clusters on. One extent is therefore kept. In the last row the
  // length 20 is less than the 24 bytes of a resident header.
  struct row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
    size_t extents_kept;  // of the victim's data stream; ~0: the entry is gone
  } rows[] = {
      {"run length field of 9 bytes", rewrite_runs({0x31, 1, lcn[0], lcn[1], lcn[2], 0x19, 1, 2, 3, 4, 5, 6}),
       "ERROR: process_run_list: error in MFT found, run Check Disk program!", 1},
      {"run beyond the volume", rewrite_runs({0x31, 1, lcn[0], lcn[1], lcn[2], 0x41, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0}),
       "ERROR: process_run_list: error in MFT found, run Check Disk program!", 1},
      {"attribute of unknown type",
       [&](std::vector<uint8_t>& b) {
         mft::record r{b.data(), static_cast<uint32_t>(b.size())};
         mft::attribute_cursor cursor(r);
         mft::attribute a;
         while (cursor.next(&a) == mft::attribute_step::attribute)
           if (a.type == mft::kData) ntfs_writer::put_u32(b, a.data - b.data(), 0x1234);
       },
       "ERROR: get_attribute_name: attribute of unknown type 0x1234 found", ~size_t(0)},
      {"resident attribute shorter than its header",
       [&](std::vector<uint8_t>& b) { ntfs_writer::put_u32(b, 0x38 + 4, 20); },
       "ERROR: enumerate_attributes: resident attribute length is invalid", ~size_t(0)},
  };
  for (const row& r : rows) {
    TraceCapture trace;
    v->damage_record(victim, r.damage);
    kvsim::Mount mount('S', *v);
    std::vector<kvsim::EntryTruth> listed = scan('S');
    EXPECT_TRUE(trace.contains(r.message)) << r.what;
    const kvsim::EntryTruth* entry = nullptr;
    for (const auto& e : listed)
      if (e.mft_id == victim) entry = &e;
    if (r.extents_kept == ~size_t(0)) {
      EXPECT_EQ(entry, nullptr) << r.what;
    } else {
      ASSERT_NE(entry, nullptr) << r.what;
      EXPECT_EQ(entry->extents.size(), r.extents_kept) << r.what;
    }
    // The other files must survive the damage to one record, so most of the 800 have to be listed.
    EXPECT_GT(listed.size(), 700u) << r.what;
  }
}

TEST_F(NvxMftScan, AttributeListsThatCannotBeReadAreReported) {
  auto v = ntfs(600, 15);
  uint64_t victim = 0;
  for (const auto& [id, f] : v->files())
    if (v->plan(id).has_list && !v->plan(id).list_resident && id >= 64) victim = id;
  ASSERT_NE(victim, 0u);
  {
    TraceCapture trace;
    v->inject({kvsim::Request::read, 0, ~0ULL, STATUS_DEVICE_NOT_READY});
    kvsim::Mount mount('S', *v);
    // The list itself is not checked; what matters is that the failed read is reported. File
    // records are fetched by a control request, not by a read, so the walk still reaches the
    // victim.
    scan('S');
    EXPECT_TRUE(trace.contains("ERROR: analyze_non_resident_attribute_list: cannot read "));
  }
  {
    // The block gives this case its own trace, and the mount above has ended before S is mounted
    // again.
    TraceCapture trace;
    kvsim::Volume& volume = *v;
    // An attribute list that claims 4 GiB: refused before anything is allocated for it.
    v->damage_record(victim, [&](std::vector<uint8_t>& b) {
      mft::record r{b.data(), static_cast<uint32_t>(b.size())};
      mft::attribute_cursor cursor(r);
      mft::attribute a;
      while (cursor.next(&a) == mft::attribute_step::attribute)
        if (a.type == mft::kAttributeList) ntfs_writer::put_u64(b, (a.data - b.data()) + 0x38, 0x100000000ULL);
    });
    kvsim::Mount mount('S', volume);
    std::vector<kvsim::EntryTruth> listed = scan('S');
    // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits. The full number in the
    // message shows that the size is kept in 64 bits.
    EXPECT_TRUE(trace.contains("ERROR: analyze_non_resident_attribute_list: attribute list of 4294967296 bytes is too large"));
    EXPECT_GT(listed.size(), 500u);
  }
}

TEST_F(NvxMftScan, StopRequestEndsTheScan) {
  auto v = ntfs(300, 16);
  kvsim::Mount mount('S', *v);
  auto stop = [](void*) { return 1; };
  // The callback asks to stop the first time it is called, before a record is analysed. That
  // leaves no entries, so the result is null although partial lists are kept.
  EXPECT_EQ(nvx_scan_disk('S', kEngineFlags, nullptr, nullptr, stop, nullptr), nullptr);
}

TEST_F(NvxMftScan, NoFileFoundBuildsPathsWithoutLookupTable) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  config.total_clusters = 30000;
  config.mft_zone_start = 1000;
  kvsim::Volume v(config);
  kvsim::add_ntfs_metafiles(v);
  v.finalize();
  // Record 0 still describes the MFT, but reads as a child record; every other one fails.
  v.damage_record(0, [](std::vector<uint8_t>& b) { ntfs_writer::put_u64(b, 0x20, 7); });
  // Every failure moves the scan one record down until it gets to record 0. That one has to be
  // readable, since a failure there would return before build_full_paths is called with the empty
  // list.
  for (uint64_t n = 1; n < v.record_count() + 16; n++) {
    kvsim::Fault fault{kvsim::Request::file_record};
    fault.target = n;
    v.inject(fault);
  }
  kvsim::Mount mount('S', v);
  EXPECT_EQ(nvx_scan_disk('S', kEngineFlags, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(trace.contains("INFO:  build_full_paths: slow linear search will be used"));
}

}  // namespace
