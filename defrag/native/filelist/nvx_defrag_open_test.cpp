/*
 * Checks the opener against a simulated NTFS volume: which stream a path ends up at, and what is
 * left in the handle after a failure. The fixture builds the volume, each test mounts it under
 * drive letters, and the captured trace text shows whether a path was swapped. nvx_init has to
 * succeed before the rest of the set-up runs.
 */
#include "defrag/native/filelist/nvx_defrag_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

class NvxDefragOpen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nvx_init(), 0);
    kvsim::add_ntfs_metafiles(volume_);
    kvsim::File& extend = volume_.file(11);
    // Record 11 gets an index stream with one cluster at 40000, so the swapped name has something
    // to open.
    extend.streams.push_back({0xA0, u"$I30", false, 0, {}, 0});
    volume_.append_run(11, extend.streams.size() - 1, 40000, 1);
    // A child of record 11, whose path contains $Extend but is longer, serves the case that must
    // not be swapped.
    uint64_t id = volume_.next_free_id();
    volume_.add_file(id, 11, u"name", false);
    volume_.finalize();
  }
  NTSTATUS open(const wchar_t* path, uint32_t attributes, HANDLE* handle, int purpose = DEFRAG_OPEN_EXTENTS) {
    entry_ = {};
    entry_.path = const_cast<wchar_t*>(path);
    entry_.attributes = attributes;
    return nvx_defrag_fopen(&entry_, handle, purpose);
  }
  kvsim::Volume volume_{kvsim::VolumeConfig()};
  nvx_filelist_entry entry_;
};

TEST_F(NvxDefragOpen, IndexMetafilesOpenTheirIndexStream) {
  TraceCapture trace;
  kvsim::Mount s('S', volume_), d('D', volume_);
  // One row spells $extend in lower case: it still matches, and the swapped path takes the table's
  // spelling.
  struct row {
    const wchar_t* path;
    const char* replaced;  // null: opened as it is
  } rows[] = {
      {L"\\??\\S:\\$Extend", "\\??\\S:\\$Extend:$I30:$INDEX_ALLOCATION"},
      {L"\\??\\S:\\$extend", "\\??\\S:\\$Extend:$I30:$INDEX_ALLOCATION"},
      {L"\\??\\D:\\$Secure:$SDH", "\\??\\D:\\$Secure:$SDH:$INDEX_ALLOCATION"},
      {L"\\??\\S:\\$Extend\\name", nullptr},
      {L"\\??\\S:\\$MFT", nullptr},
  };
  for (const row& r : rows) {
    HANDLE handle = nullptr;
    EXPECT_EQ(open(r.path, 0x10, &handle), STATUS_SUCCESS);
    EXPECT_NE(handle, nullptr);
    nvx_io().close(handle);
    std::wstring wide(r.path);
    std::string old(wide.begin(), wide.end());
    if (r.replaced)
      EXPECT_TRUE(trace.contains("INFO:  nvx_defrag_fopen: " + std::string(r.replaced) + " used instead of " + old));
    else
      EXPECT_FALSE(trace.contains("used instead of " + old));
  }
}

TEST_F(NvxDefragOpen, BadArgumentsAndFailuresLeaveNoHandle) {
  kvsim::Mount s('S', volume_);
  // A made-up value shows that a rejected call leaves the variable alone, while a failed open sets
  // it to null.
  HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(nvx_defrag_fopen(nullptr, &handle, DEFRAG_OPEN_EXTENTS), static_cast<NTSTATUS>(0xC000000D));
  EXPECT_EQ(handle, reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(open(L"", 0, &handle), static_cast<NTSTATUS>(0xC000000D));
  EXPECT_EQ(open(L"\\??\\S:\\nothing", 0, &handle), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
  volume_.file(7).open_status = STATUS_SHARING_VIOLATION;
  EXPECT_EQ(open(L"\\??\\S:\\$Boot", 0, &handle), STATUS_SHARING_VIOLATION);
  EXPECT_EQ(handle, nullptr);
  // Failed opens must not leave a handle behind in the simulator.
  EXPECT_EQ(kvsim::open_sim_handles(), 0u);
}

}  // namespace
