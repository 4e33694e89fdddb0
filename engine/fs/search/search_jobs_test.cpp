// The deep and quick search jobs end to end on fixture disks whose tables were wiped: the
// proposal the receiver gets, and that the disk was never written.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/disk/base/job_flags.h"
#include "engine/disk/jobs/job_interface.h"
#include "engine/disk/base/job_messages.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_jobs.h"
#include "engine/fs/search/search_test_support.h"
#include "testing/support/log_capture.h"
#include "testing/support/memory_disk.h"
#include "testing/support/run_command.h"
#include "testing/support/test_paths.h"

namespace {

using searchtest::Span;

struct Received {
  int messages = 0;
  std::uintptr_t wparam = 0;
  partition_list* list = nullptr;
};
Received received;
std::mutex received_lock;
std::condition_variable received_changed;

std::intptr_t receive(job_window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message != WM_DEEP_SEARCH_PROGRESS || wparam != DEEP_SEARCH_FINISHED) return 0;
  {
    std::lock_guard<std::mutex> guard(received_lock);
    ++received.messages;
    received.wparam = wparam;
    received.list = reinterpret_cast<partition_list*>(lparam);
  }
  received_changed.notify_all();
  return 0;
}

struct Proposal {
  std::vector<Span> spans;
  std::vector<int> statuses;
  std::vector<u32> orders;
};

Proposal proposal_of(const partition_list* list) {
  Proposal p;
  for (const partition_list* n = list; n != nullptr; n = n->next) {
    p.spans.push_back({n->part->part_offset, n->part->part_size});
    p.statuses.push_back(n->part->status);
    p.orders.push_back(n->part->order);
  }
  return p;
}

// Runs the deep search job on the disk; the receiver's list is returned (the caller frees it).
partition_list* deep_search(disk_record* disk) {
  received = {};
  set_job_message_receiver(receive);
  kvtest::LogCapture log;
  int window = 0;
  deep_search_job(disk, nullptr, &window);
  set_job_message_receiver(nullptr);
  EXPECT_EQ(received.messages, 1);
  return received.list;
}

std::vector<Span> without_extended(const partition_list* list) {
  std::vector<Span> out;
  for (const partition_list* n = list; n != nullptr; n = n->next)
    if (n->part->status != STATUS_EXT) out.push_back({n->part->part_offset, n->part->part_size});
  return out;
}

constexpr int P = STATUS_PRIMARY, B = STATUS_PRIMARY_BOOT, L = STATUS_LOGICAL, E = STATUS_EXT;

TEST(SearchJobs, DeepSearchProposesTheWipedTables) {
  struct Case {
    const char* image;
    const char* listing;
    bool gpt_listing;
    std::vector<int> statuses;
    std::vector<u32> orders;
  } cases[] = {
      // Partitions at head 1 after the first come back logical inside one extended partition
      // (the last one was a primary at head 1: the cylinder rule makes it logical too).
      {"mbr_walk.img", "mbr_walk.json", false, {B, E, L, L, L}, {1, 2, 5, 6, 7}},
      // Four partitions back to back: no room for an EBR, so all four are primary.
      {"packed.img", "packed.json", false, {B, P, P, P}, {1, 2, 3, 4}},
      {"gpt_walk.img", "gpt_walk.sgdisk", true, {B, P, P, P}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    kvtest::DiskGuard disk(searchtest::load_image(c.image, &scheme_i386));
    ASSERT_NE(disk.disk, nullptr);
    partition_list* list = deep_search(disk);
    const Proposal got = proposal_of(list);
    const std::vector<Span> truth =
        c.gpt_listing ? searchtest::sgdisk_partitions(c.listing) : searchtest::sfdisk_partitions(c.listing);
    std::string why;
    EXPECT_TRUE(searchtest::same_partitions(truth, without_extended(list), &why)) << why;
    EXPECT_EQ(got.statuses, c.statuses);
    EXPECT_EQ(got.orders, c.orders);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
    partition_list_free(list);
  }
}

TEST(SearchJobs, ExtendedPartitionSpansTheLogicals) {
  kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
  partition_list* list = deep_search(disk);
  const partition_record* ext = nullptr;
  u64 first = ~u64{0}, end = 0;
  for (const partition_list* n = list; n != nullptr; n = n->next) {
    if (n->part->status == STATUS_EXT) ext = n->part;
    if (n->part->status != STATUS_LOGICAL) continue;
    if (n->part->part_offset < first) first = n->part->part_offset;
    end = n->part->part_offset + n->part->part_size;
  }
  ASSERT_NE(ext, nullptr);
  EXPECT_LT(ext->part_offset, first);
  EXPECT_GE(ext->part_offset + ext->part_size, end);
  partition_list_free(list);
}

bool inside(const partition_record* p, u64 offset) {
  return offset >= p->part_offset && offset < p->part_offset + p->part_size;
}

// Search, write the proposal, and hand the disk to sfdisk and the file-system checkers: the
// table lists what was planted and checks clean, every write is a table sector, and no byte
// outside those sectors changed.
TEST(SearchJobs, WrittenProposalReadsBackInTheTools) {
  struct Case {
    const char* image;
    std::vector<Span> truth;
  } cases[] = {
      {"mbr_walk.img", searchtest::sfdisk_partitions("mbr_walk.json")},
      {"packed.img", searchtest::sfdisk_partitions("packed.json")},
      {"gpt_walk.img", searchtest::sgdisk_partitions("gpt_walk.sgdisk")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    kvtest::DiskGuard disk(searchtest::load_image(c.image, &scheme_i386));
    const std::vector<std::uint8_t> before = kvtest::memory_disk_state(disk).bytes;
    partition_list* list = deep_search(disk);
    kvtest::LogCapture log;
    ASSERT_EQ(write_found_table(disk, list), 1);
    const partition_record* ext = nullptr;
    for (const partition_list* n = list; n != nullptr; n = n->next)
      if (n->part->status == STATUS_EXT) ext = n->part;
    std::vector<std::uint8_t> after = kvtest::memory_disk_state(disk).bytes;
    for (const auto& [offset, count] : kvtest::memory_disk_state(disk).writes) {
      EXPECT_EQ(count, 512u);
      EXPECT_TRUE(offset == 0 || (ext != nullptr && inside(ext, offset))) << offset;
      for (const partition_list* n = list; n != nullptr; n = n->next)
        if (n->part->status != STATUS_EXT) EXPECT_FALSE(inside(n->part, offset)) << offset;
      std::copy(before.begin() + offset, before.begin() + offset + count, after.begin() + offset);
    }
    EXPECT_TRUE(after == before);

    const std::string path = kvtest::scratch_dir() + "/written.img";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(kvtest::memory_disk_state(disk).bytes.data()),
               static_cast<std::streamsize>(kvtest::memory_disk_state(disk).bytes.size()));
    const kvtest::CommandResult listing = kvtest::run_command("sfdisk -J " + path);
    ASSERT_EQ(listing.status, 0);
    const std::vector<Span> written = searchtest::sfdisk_partitions_in(listing.output);
    EXPECT_EQ(written.size(), c.truth.size());
    std::string why;
    EXPECT_TRUE(searchtest::same_partitions(c.truth, written, &why)) << why;
    EXPECT_EQ(kvtest::run_command("sfdisk -V " + path).status, 0);
    for (const partition_list* n = list; n != nullptr; n = n->next) {
      const partition_record* p = n->part;
      const char* check = p->upart_type == UP_FAT32   ? "fsck.fat -n"
                          : p->upart_type == UP_NTFS  ? "ntfsfix -n"
                          : p->upart_type == UP_EXFAT ? "fsck.exfat -n"
                                                      : nullptr;
      // A volume found from its backup boot sector keeps its damaged first sector until repaired.
      if (check == nullptr || p->boot_offset != 0) continue;
      const std::string part = kvtest::scratch_dir() + "/part.img";
      kvtest::run_command("dd if=" + path + " of=" + part + " bs=512 skip=" + std::to_string(p->part_offset / 512) +
          " count=" + std::to_string(p->part_size / 512) + " status=none");
      EXPECT_EQ(kvtest::run_command(std::string(check) + " " + part + " 2>&1").status, 0)
          << check << " at " << p->part_offset;
    }
    partition_list_free(list);
  }
}

// The deep search's body on the job thread, held until the test opens the gate.
std::mutex gate_lock;
std::condition_variable gate_changed;
bool gate_open = false;

void deep_search_behind_gate(disk_record* disk, partition_list* table, job_window window) {
  {
    std::unique_lock<std::mutex> guard(gate_lock);
    gate_changed.wait(guard, [] { return gate_open; });
  }
  deep_search_job(disk, table, window);
}

struct GatedDeepSearch {
  job_body_table engine = job_bodies();
  GatedDeepSearch() {
    gate_open = false;
    job_bodies().deep_search = deep_search_behind_gate;
  }
  ~GatedDeepSearch() { job_bodies() = engine; }
  void open() {
    {
      std::lock_guard<std::mutex> guard(gate_lock);
      gate_open = true;
    }
    gate_changed.notify_all();
  }
};

// A stop asked for once the deep search has started, before its body runs, is kept: the search
// ends before it has walked the disk.
TEST(SearchJobs, StopRightAfterTheStartIsNotLost) {
  kvtest::DiskGuard disk(searchtest::load_image("mbr_walk.img", &scheme_i386));
  received = {};
  set_job_message_receiver(receive);
  kvtest::LogCapture log;
  GatedDeepSearch gate;
  int window = 0;
  search_stop_requested = 1;  // left over from an earlier search: cleared by the start
  ASSERT_EQ(start_deep_search(disk, &window), 1);
  search_stop_requested = 1;
  gate.open();
  {
    // The limit only catches a hang.
    std::unique_lock<std::mutex> guard(received_lock);
    ASSERT_TRUE(received_changed.wait_for(guard, std::chrono::seconds(60), [] { return received.messages > 0; }));
  }
  // The claim goes right after the final message.
  while (job_running(JOB_DEEP_SEARCH)) std::this_thread::yield();
  set_job_message_receiver(nullptr);
  search_stop_requested = 0;
  EXPECT_EQ(received.messages, 1);
  EXPECT_TRUE(proposal_of(received.list).spans.empty());
  partition_list_free(received.list);
}

TEST(SearchJobs, NothingFoundSendsAnEmptyList) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, 20 * 255 * 63 * 512));
  disk->scheme = &scheme_i386;
  EXPECT_EQ(deep_search(disk), nullptr);
  EXPECT_EQ(received.wparam, DEEP_SEARCH_FINISHED);
}

TEST(SearchJobs, QuickSearchProposalIsSortedWithoutRemovedPartitions) {
  kvtest::DiskGuard disk(searchtest::load_image("packed.img", &scheme_i386));
  kvtest::LogCapture log;
  partition_list* list = quick_search_result(disk, nullptr);
  const Proposal got = proposal_of(list);
  std::string why;
  EXPECT_TRUE(searchtest::same_partitions(searchtest::sfdisk_partitions("packed.json"), got.spans, &why)) << why;
  EXPECT_EQ(got.statuses, (std::vector<int>{B, P, P, P}));
  partition_list_free(list);
  EXPECT_EQ(quick_search_job(disk, nullptr), 0);
  EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
}

TEST(SearchJobs, KeepSingleBootable) {
  std::vector<partition_record*> parts;
  partition_list* list = nullptr;
  for (int i = 0; i < 3; ++i) {
    partition_record* p = create_partition_record(&scheme_i386);
    p->part_offset = (i + 1) * 1048576;
    p->part_size = 1048576;
    p->status = STATUS_PRIMARY_BOOT;
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  keep_single_bootable(list, list->next);
  EXPECT_EQ(proposal_of(list).statuses, (std::vector<int>{P, B, P}));
  list->next->part->status = STATUS_PRIMARY;
  list->part->status = STATUS_PRIMARY_BOOT;
  keep_single_bootable(list, list->next);  // not the bootable one: nothing changes
  EXPECT_EQ(proposal_of(list).statuses, (std::vector<int>{B, P, P}));
  partition_list_free(list);
}

}  // namespace
