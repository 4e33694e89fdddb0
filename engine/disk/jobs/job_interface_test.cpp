#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/memory_disk.h"
#include "testing/support/message_window.h"
#include "testing/support/test_paths.h"

extern "C" {
// Declared by hand with C linkage. The linker matches the name alone, so a changed parameter list
// in the definitions must be carried over here or the calls go wrong without an error.
int qmx_StartDeeplySearchPartition(disk_record* disk, HWND window);
int qmx_StartQuicklySearchPartition(disk_record* disk, HWND window);
void qmx_StopSearchPartition();
int qmx_StartSearchUnDeletedFiles(disk_record* disk, partition_record* partition, HWND window);
void qmx_StopSearchUnDeletedFiles();
int qmx_StartDiskImage(disk_record* disk, partition_record* partition, const char* path, HWND window);
void qmx_StopDiskImage();
int qmx_carvelo_StartSearchUnFiles(disk_record* disk, partition_record* partition, HWND window, const char* folder);
void qmx_carvelo_StopSeatchUnFiles();
int qmx_WriteFindPartition(disk_record* disk, partition_list* list);
int qmx_write_MBR_code(disk_record* disk);
}

// Lets a test make the next allocation of its own thread fail.
namespace {
// One flag per thread, so a worker allocating at the same moment neither uses up the failure nor
// suffers it.
thread_local bool fail_next_allocation = false;
}
// Replaces the allocation function for the whole test program. The flag is cleared before the
// throw, so exactly one allocation fails and the error handling that follows can allocate again.
void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  // malloc(0) may return null without being out of memory, so one byte is asked for instead.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined into a delete expression, gcc takes the free() for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to match the malloc above just like the plain one; the size itself is not
// needed.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Puts test bodies in place for one test and the engine's own back afterwards.
class InjectedBodies : public ::testing::Test {
 protected:
  // Keeps a copy of the whole table, so a test may replace any number of entries.
  void SetUp() override { saved_ = job_bodies(); }
  // Runs even after a failed ASSERT, so one broken test does not leave its bodies in place for the
  // next.
  void TearDown() override { job_bodies() = saved_; }
  job_body_table saved_;
};

// Atomic because the test thread sets it while a worker polls it.
std::atomic<bool> release_body{false};
// A plain string written on the worker thread, so it may be read only after the job has ended.
std::string last_image_path;

// Reports once, then holds its kind busy until the test sets release_body. Afterwards it sends a
// list with one partition at 1 MiB as the final message, as the real deep search must do itself.
void deep_search_waits_for_release(disk_record*, partition_list*, job_window window) {
  send_job_message(window, WM_DEEP_SEARCH_PROGRESS, reinterpret_cast<std::uintptr_t>("Search 10%"), 10);
  while (!release_body) Sleep(5);
  partition_list* found = nullptr;
  int listed;
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = 1 << 20;
  p->part_size = 1 << 20;
  found = partition_list_insert(found, p, 0, &listed);
  send_job_message(window, WM_DEEP_SEARCH_PROGRESS, DEEP_SEARCH_FINISHED, reinterpret_cast<std::intptr_t>(found));
}

// Follows one deep search from start to end. A second start is refused while the body waits, and
// again from inside the final message. Once the thread has ended the kind is free, and a new start
// succeeds. The refused starts send nothing, so only the progress and the final message are
// received.
TEST_F(InjectedBodies, DeepSearchBusyRuleAndOwnership) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  kvtest::MessageWindow window;
  release_body = false;
  job_bodies().deep_search = deep_search_waits_for_release;
  int start_inside_final = -1;
  bool finished = false;
  window.on_message([&](const kvtest::ReceivedMessage& m) {
    if (m.msg == WM_DEEP_SEARCH_PROGRESS && m.wparam == DEEP_SEARCH_FINISHED) {
      // The worker is still waiting for this handler to return, so the job counts as running and
      // the start must give 0.
      start_inside_final = qmx_StartDeeplySearchPartition(disk, window.hwnd());
      auto* list = reinterpret_cast<partition_list*>(m.lparam);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->part->part_offset, 1u << 20);
      partition_list_free(list);  // the receiver owns the final list
      finished = true;
    } else if (m.msg == WM_DEEP_SEARCH_PROGRESS) {
      EXPECT_STREQ(reinterpret_cast<const char*>(m.wparam), "Search 10%");
    }
  });
  ASSERT_EQ(qmx_StartDeeplySearchPartition(disk, window.hwnd()), 1);
  EXPECT_EQ(qmx_StartDeeplySearchPartition(disk, window.hwnd()), 0);
  // Waits for the progress message first, which shows that the body is running before it is
  // released.
  ASSERT_TRUE(window.pump([&] { return window.received().size() >= 1; }));
  release_body = true;
  // The final message alone is not enough: the kind is freed only after the handler has returned
  // and the worker has finished.
  ASSERT_TRUE(window.pump([&] { return finished && !job_running(JOB_DEEP_SEARCH); }));
  EXPECT_EQ(start_inside_final, 0);
  ASSERT_EQ(window.received().size(), 2u);
  EXPECT_EQ(disk->scheme, &scheme_i386);  // the start autodetected the blank disk
  release_body = true;
  // release_body is still true, so this second body does not wait. The handler receives and frees
  // its list as before.
  EXPECT_EQ(qmx_StartDeeplySearchPartition(disk, window.hwnd()), 1);
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_DEEP_SEARCH); }));
}

// Returns two partitions, at 2 MiB and 1 MiB, and sends nothing itself; delivering the list is the
// job thread's part.
partition_list* quick_search_two(disk_record*, partition_list*) {
  partition_list* list = nullptr;
  int listed;
  for (u64 offset : {2u << 20, 1u << 20}) {
    partition_record* p = create_partition_record(&scheme_i386);
    p->part_offset = offset;
    p->part_size = 1 << 20;
    list = partition_list_insert(list, p, 0, &listed);
  }
  return list;
}

// The list must arrive in a single WM_QUICK_SEARCH_DONE. The handler counts its nodes and then
// frees it, since ownership passes with the message.
TEST_F(InjectedBodies, QuickSearchSendsItsListOnce) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  kvtest::MessageWindow window;
  job_bodies().quick_search = quick_search_two;
  int partitions = 0;
  window.on_message([&](const kvtest::ReceivedMessage& m) {
    auto* list = reinterpret_cast<partition_list*>(m.lparam);
    for (partition_list* node = list; node; node = node->next) ++partitions;
    partition_list_free(list);
  });
  ASSERT_EQ(qmx_StartQuicklySearchPartition(disk, window.hwnd()), 1);
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_QUICK_SEARCH); }));
  ASSERT_EQ(window.received().size(), 1u);
  EXPECT_EQ(window.received()[0].msg, WM_QUICK_SEARCH_DONE);
  EXPECT_EQ(partitions, 2);
}

std::atomic<int> body_saw_stop{0};

// Clears the flag before sending its message, as the real writer clears it at the start. Once the
// test has seen the message, a stop request can no longer be wiped out by the clearing.
int image_until_stopped(const char* path, job_window window, disk_record*, const partition_record*) {
  last_image_path = path;
  image_stop_requested = 0;
  send_job_message(window, WM_IMAGE_PROGRESS, reinterpret_cast<std::uintptr_t>("Disk Image  0.00 %"), 0);
  while (image_stop_requested == 0) Sleep(2);
  body_saw_stop = 1;
  // Comes back to the test as the last argument of WM_IMAGE_DONE.
  return 1;
}

int carving_until_stopped(const char*, job_window window, disk_record*, partition_record*) {
  carving_stop_requested = 0;
  send_job_message(window, WM_CARVE_PROGRESS, CARVE_PERCENT, 0);
  while (carving_stop_requested == 0) Sleep(2);
  // Differs from the image body's 1, so a result sent with the wrong kind's message would be
  // noticed.
  return -3;
}

// Tells which listing ran: 1 for the NTFS body, 2 for the other, 0 for none yet.
std::atomic<int> listing_kind{0};
int ntfs_listing(disk_record*, partition_record*, job_window) {
  listing_kind = 1;
  return 0;
}
// Sends no progress, so listing_kind takes the part of the ready signal and is set only after the
// flag is cleared. It reads the disk's first byte after the stop and passes it on, which lets the
// test see what the job's view of the boot sector was.
int other_listing(disk_record* disk, partition_record*, job_window window) {
  undelete_stop_requested = 0;
  listing_kind = 2;  // a stop request from now on is seen
  while (undelete_stop_requested == 0) Sleep(2);
  // The boot sector reads from its backup while the listing runs.
  u8 first = 0;
  disk->read_at(disk, &first, 1, 0);
  send_job_message(window, WM_UNDELETE_FILE_LIST, 0, first);
  return 0;
}

// Runs an image, a carving and a listing job at once on the same disk. Stopping the image must
// leave the other two running, and each job's result must arrive in its own final message. The
// disk holds 0x42 at 4096 and zeros elsewhere, so byte 0 reads as 0x42 only while the listing job
// redirects the boot sector to its backup.
TEST_F(InjectedBodies, StopFlagsEndTheirOwnJobs) {
  std::vector<u8> bytes(1 << 20, 0);
  bytes[4096] = 0x42;  // backup boot sector 8 sectors in
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_size = 1 << 20;
  partition->boot_offset = 4096;
  partition->boot_size = 512;
  partition->upart_type = UP_FAT32;
  kvtest::MessageWindow window;
  job_bodies().image = image_until_stopped;
  job_bodies().carving = carving_until_stopped;
  job_bodies().undelete_ntfs = ntfs_listing;
  job_bodies().undelete_list = other_listing;
  body_saw_stop = 0;
  listing_kind = 0;
  // 300 characters, longer than a job keeps; the body must receive the first 259, which is
  // JOB_PATH_MAX.
  const std::string long_path(300, 'p');
  ASSERT_EQ(qmx_StartDiskImage(disk, partition, long_path.c_str(), window.hwnd()), 1);
  // Refused because the kind is busy, while the two starts below succeed: the limit is one job per
  // kind, not one in all.
  EXPECT_EQ(qmx_StartDiskImage(disk, partition, "other", window.hwnd()), 0);
  ASSERT_EQ(qmx_carvelo_StartSearchUnFiles(disk, partition, window.hwnd(), "out"), 1);
  ASSERT_EQ(qmx_StartSearchUnDeletedFiles(disk, partition, window.hwnd()), 1);
  // A stop that comes before a body clears its flag is forgotten: wait until all three run.
  const auto received = [&](unsigned msg) {
    return std::any_of(window.received().begin(), window.received().end(),
                       [msg](const kvtest::ReceivedMessage& m) { return m.msg == msg; });
  };
  // The image and carving bodies show by a message that their flag is cleared, the listing body by
  // its kind value.
  ASSERT_TRUE(window.pump(
      [&] { return received(WM_IMAGE_PROGRESS) && received(WM_CARVE_PROGRESS) && listing_kind == 2; }));
  // One stop ends one job: the others keep running.
  qmx_StopDiskImage();
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_IMAGE); }));
  EXPECT_TRUE(job_running(JOB_CARVING));
  EXPECT_TRUE(job_running(JOB_UNDELETE));
  qmx_carvelo_StopSeatchUnFiles();
  qmx_StopSearchUnDeletedFiles();
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_CARVING) && !job_running(JOB_UNDELETE); }));
  // Read only now, after the image job has ended, so the worker no longer writes the string.
  EXPECT_EQ(last_image_path.size(), JOB_PATH_MAX);
  EXPECT_EQ(listing_kind, 2);
  std::vector<unsigned> order;
  LPARAM image_result = 0, carve_result = 0, first_byte = 0;
  for (const auto& m : window.received()) {
    order.push_back(m.msg);
    if (m.msg == WM_IMAGE_DONE) image_result = m.lparam;
    if (m.msg == WM_CARVE_DONE) carve_result = m.lparam;
    if (m.msg == WM_UNDELETE_FILE_LIST) first_byte = m.lparam;
  }
  EXPECT_EQ(image_result, 1);
  EXPECT_EQ(carve_result, -3);
  EXPECT_EQ(first_byte, 0x42);
  // Index of the first message of a kind in order of arrival; progress and lists must come before
  // the final message of their job.
  auto position = [&](unsigned msg) { return std::find(order.begin(), order.end(), msg) - order.begin(); };
  EXPECT_LT(position(WM_IMAGE_PROGRESS), position(WM_IMAGE_DONE));
  EXPECT_LT(position(WM_CARVE_PROGRESS), position(WM_CARVE_DONE));
  EXPECT_LT(position(WM_UNDELETE_FILE_LIST), position(WM_UNDELETE_DONE));
  // The redirection is gone once the listing ended.
  u8 first = 0xFF;
  // first starts at 0xFF, so a read that stores nothing cannot pass for the expected 0.
  disk->read_at(disk, &first, 1, 0);
  EXPECT_EQ(first, 0);
  engine_free(partition);
}

// Shows how the listing is chosen. UP_NTFS is enough whatever the type byte says, and types 0x07
// and 0x17 lead to the NTFS listing when upart_type is UP_UNK. A known file system outranks the
// type byte: UP_EXFAT with 0x07 takes the other listing.
TEST_F(InjectedBodies, NtfsPartitionsTakeTheNtfsListing) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  kvtest::MessageWindow window;
  job_bodies().undelete_ntfs = ntfs_listing;
  job_bodies().undelete_list = [](disk_record*, partition_record*, job_window) {
    listing_kind = 2;
    return 0;
  };
  const struct {
    int upart_type;
    u32 type_i386;
    int expected;
  } cases[] = {{UP_NTFS, 0x83, 1}, {UP_UNK, 0x07, 1}, {UP_UNK, 0x17, 1}, {UP_EXFAT, 0x07, 2}, {UP_FAT32, 0x0C, 2}};
  for (const auto& c : cases) {
    partition_record* partition = create_partition_record(&scheme_i386);
    partition->upart_type = c.upart_type;
    partition->type_i386 = c.type_i386;
    // Reset for each case, so a job that ran no body would show 0 and not the previous case's
    // value.
    listing_kind = 0;
    ASSERT_EQ(qmx_StartSearchUnDeletedFiles(disk, partition, window.hwnd()), 1);
    ASSERT_TRUE(window.pump([&] { return !job_running(JOB_UNDELETE); }));
    EXPECT_EQ(listing_kind, c.expected) << c.upart_type << "/" << c.type_i386;
    engine_free(partition);
  }
}

// A body that fails still sends its kind's final message, with a failure code where the message
// has one, and leaves its kind free for the next start.
[[noreturn]] void fail_body() { throw std::runtime_error("body failed"); }

// Each body throws on its worker thread. The exception must be caught there, since one that leaves
// a thread function ends the program. The table gives the single message expected: the two
// searches deliver a null list, the image job -2, the listing and the carving -1.
TEST_F(InjectedBodies, FailingBodiesStillSendTheirFinalMessage) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_size = 1 << 20;
  job_bodies().deep_search = [](disk_record*, partition_list*, job_window) { fail_body(); };
  job_bodies().quick_search = [](disk_record*, partition_list*) -> partition_list* { fail_body(); };
  // Only the general listing is replaced, so the test counts on a newly created partition record
  // taking that route.
  job_bodies().undelete_list = [](disk_record*, partition_record*, job_window) -> int { fail_body(); };
  job_bodies().image = [](const char*, job_window, disk_record*, const partition_record*) -> int { fail_body(); };
  job_bodies().carving = [](const char*, job_window, disk_record*, partition_record*) -> int { fail_body(); };
  const struct {
    job_kind_id kind;
    unsigned message;
    WPARAM wparam;
    LPARAM lparam;
  } cases[] = {
      {JOB_DEEP_SEARCH, WM_DEEP_SEARCH_PROGRESS, DEEP_SEARCH_FINISHED, 0},
      {JOB_QUICK_SEARCH, WM_QUICK_SEARCH_DONE, 0, 0},
      {JOB_UNDELETE, WM_UNDELETE_DONE, 0, -1},
      {JOB_IMAGE, WM_IMAGE_DONE, 0, -2},
      {JOB_CARVING, WM_CARVE_DONE, 0, -1},
  };
  // Gives the five exports, whose parameters differ, one common form for the loop below.
  const auto start = [&](job_kind_id kind, HWND window) {
    switch (kind) {
      case JOB_DEEP_SEARCH: return qmx_StartDeeplySearchPartition(disk, window);
      case JOB_QUICK_SEARCH: return qmx_StartQuicklySearchPartition(disk, window);
      case JOB_UNDELETE: return qmx_StartSearchUnDeletedFiles(disk, partition, window);
      case JOB_IMAGE: return qmx_StartDiskImage(disk, partition, "unused.img", window);
      default: return qmx_carvelo_StartSearchUnFiles(disk, partition, window, "unused");
    }
  };
  for (const auto& c : cases) {
    // A new window for each case, so its received list holds that job's messages alone.
    kvtest::MessageWindow window;
    ASSERT_EQ(start(c.kind, window.hwnd()), 1) << c.message;
    ASSERT_TRUE(window.pump([&] { return !job_running(c.kind); })) << c.message;
    ASSERT_EQ(window.received().size(), 1u) << c.message;
    EXPECT_EQ(window.received()[0].msg, c.message);
    EXPECT_EQ(window.received()[0].wparam, c.wparam) << c.message;
    EXPECT_EQ(window.received()[0].lparam, c.lparam) << c.message;
  }
  engine_free(partition);
}

// A start whose thread cannot be made returns 0 and leaves its kind free.
TEST_F(InjectedBodies, AStartThatCannotAllocateLeavesTheKindFree) {
  // The disk, partition and window are made before the failure is armed, so that their allocations
  // do not use it up.
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  partition_record* partition = create_partition_record(&scheme_i386);
  kvtest::MessageWindow window;
  // Returns at once and writes nothing, so no image file is left behind by the start that
  // succeeds.
  job_bodies().image = [](const char*, job_window, disk_record*, const partition_record*) { return 0; };
  // Makes the next allocation on this thread throw, which happens inside the start call. The
  // export must turn the exception into 0 and give the kind back.
  fail_next_allocation = true;
  EXPECT_EQ(qmx_StartDiskImage(disk, partition, "unused.img", window.hwnd()), 0);
  // Disarms the flag in case the start made no allocation; otherwise an unrelated one further down
  // would fail.
  fail_next_allocation = false;
  EXPECT_FALSE(job_running(JOB_IMAGE));
  // The same call now succeeds, which proves that the failed start did not leave the kind marked
  // as busy.
  ASSERT_EQ(qmx_StartDiskImage(disk, partition, "unused.img", window.hwnd()), 1);
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_IMAGE); }));
  engine_free(partition);
}

// A start refused because its kind is busy must not touch the disk: the running job may be using it.
TEST_F(InjectedBodies, ARefusedStartLeavesTheDiskUnread) {
  // Two disks keep the reads apart: both running jobs use the first, so any read recorded on the
  // second comes from a refused start.
  kvtest::DiskGuard running_disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  kvtest::DiskGuard other_disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  kvtest::MessageWindow window;
  release_body = false;
  job_bodies().deep_search = deep_search_waits_for_release;
  job_bodies().quick_search = [](disk_record*, partition_list*) -> partition_list* {
    while (!release_body) Sleep(5);
    // A null list is a valid result, and the handler below has nothing to free for the quick
    // search.
    return nullptr;
  };
  window.on_message([](const kvtest::ReceivedMessage& m) {
    if (m.msg == WM_DEEP_SEARCH_PROGRESS && m.wparam == DEEP_SEARCH_FINISHED)
      partition_list_free(reinterpret_cast<partition_list*>(m.lparam));
  });
  ASSERT_EQ(qmx_StartDeeplySearchPartition(running_disk, window.hwnd()), 1);
  ASSERT_EQ(qmx_StartQuicklySearchPartition(running_disk, window.hwnd()), 1);
  EXPECT_EQ(qmx_StartDeeplySearchPartition(other_disk, window.hwnd()), 0);
  EXPECT_EQ(qmx_StartQuicklySearchPartition(other_disk, window.hwnd()), 0);
  // An accepted start reads the disk to detect its scheme. No read here means the busy check comes
  // before that step.
  EXPECT_TRUE(kvtest::memory_disk_state(other_disk).reads.empty());
  release_body = true;
  // Both jobs must have ended before the disks and the window go out of scope.
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_DEEP_SEARCH) && !job_running(JOB_QUICK_SEARCH); }));
}

// With scheme_none a null list is accepted as nothing to do and gives 0, while a list with an
// entry and the boot code request give -1. The disk must stay unwritten in all three calls.
TEST(RecoveryExports, SchemesWithoutTheOperationRefuse) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(1 << 20)));
  disk->scheme = &scheme_none;
  EXPECT_EQ(qmx_WriteFindPartition(disk, nullptr), 0);
  partition_list* list = new_partition_node(create_partition_record(&scheme_none));
  EXPECT_EQ(qmx_WriteFindPartition(disk, list), -1);
  partition_list_free(list);
  EXPECT_EQ(qmx_write_MBR_code(disk), -1);
  EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
}

}  // namespace

namespace {

// Runs the engine's own image body on a real thread. The partition is 1 MiB + 12288 bytes, so
// eight full zones are followed by a short one. Percentages must not fall and must end at 100, and
// the final message must come last with result 0.
TEST(ImageJob, WritesThePartitionAndReportsToTheWindow) {
  std::vector<u8> bytes(3 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 31 + (i >> 12));
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  partition_record* partition = create_partition_record(&scheme_i386);
  partition->part_offset = 1 << 20;
  partition->part_size = (1 << 20) + 4096 * 3;  // not a whole number of zones
  const std::string path = kvtest::scratch_dir() + "\\partition.img";
  kvtest::MessageWindow window;
  int progress = 0;
  int last_percent = -1;
  window.on_message([&](const kvtest::ReceivedMessage& m) {
    if (m.msg != WM_IMAGE_PROGRESS) return;
    ++progress;
    // A search limited to position 0 tests only whether the text begins with this prefix.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.wparam)).rfind("Disk Image  ", 0), 0u);
    EXPECT_GE(static_cast<int>(m.lparam), last_percent);
    last_percent = static_cast<int>(m.lparam);
  });
  ASSERT_EQ(qmx_StartDiskImage(disk, partition, path.c_str(), window.hwnd()), 1);
  ASSERT_TRUE(window.pump([&] { return !job_running(JOB_IMAGE); }));
  ASSERT_FALSE(window.received().empty());
  EXPECT_EQ(window.received().back().msg, WM_IMAGE_DONE);
  EXPECT_EQ(window.received().back().lparam, 0);
  EXPECT_GT(progress, 0);
  EXPECT_EQ(last_percent, 100);
  FILE* image = std::fopen(path.c_str(), "rb");
  ASSERT_NE(image, nullptr);
  // One byte more than the partition, so a file that is too long gives a larger count instead of
  // passing unnoticed.
  std::vector<u8> written(partition->part_size + 1);
  EXPECT_EQ(std::fread(written.data(), 1, written.size(), image), partition->part_size);
  std::fclose(image);
  written.resize(partition->part_size);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), bytes.begin() + (1 << 20)));
  engine_free(partition);
}

}  // namespace
