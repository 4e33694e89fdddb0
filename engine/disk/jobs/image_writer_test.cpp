/*
 * Runs the image writer against in-memory disks with chosen unreadable ranges and compares the
 * resulting file, the list of disk reads, the log and the progress messages with what the copy
 * loop should produce. Disk contents come from a formula over the offset, so a misplaced sector
 * shows up in the comparison. Messages go to a recording function instead of a window, which can
 * also raise the stop flag during a run. The recorder's state is global, so the fixture resets it
 * before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/jobs/image_writer.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Bytes;
using Read = std::pair<std::uint64_t, std::uint32_t>;

constexpr u64 MiB = 1 << 20;

// Within a sector the value moves by 131 per byte; the same place one sector later differs by 7,
// and one MiB later by 1. A copy shifted by one sector or one MiB therefore does not match.
u8 pattern(u64 offset) { return static_cast<u8>(offset * 131 + (offset >> 9) * 7 + (offset >> 20)); }

Bytes pattern_bytes(u64 size) {
  Bytes bytes(size);
  for (u64 i = 0; i < size; ++i) bytes[i] = pattern(i);
  return bytes;
}

Bytes read_file(const std::string& path) {
  Bytes bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string image_path(const char* name) { return (fs::path(kvtest::scratch_dir()) / name).string(); }

// The caller releases the record with engine_free; the writer only reads it.
partition_record* partition_at(u64 offset, u64 size) {
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_offset = offset;
  p->part_size = size;
  return p;
}

// Keeps the text as a string of its own, because the pointer in the message refers to the writer's
// stack buffer.
struct Message {
  unsigned message;
  std::string text;
  std::intptr_t percent;
};
std::vector<Message> messages;
// Makes the recorder raise image_stop_requested from inside the writer's own call, so the stop
// always falls between the first and second zone.
bool stop_on_first_message = false;

std::intptr_t record_message(job_window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  messages.push_back({message, reinterpret_cast<const char*>(wparam), lparam});
  if (stop_on_first_message) image_stop_requested = 1;
  return 0;
}

class ImageWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    stop_on_first_message = false;
    set_job_message_receiver(record_message);
  }
  // Takes the recorder out again, so later tests in the same program do not write into messages.
  void TearDown() override { set_job_message_receiver(nullptr); }
  // A made-up handle: it must only be non-null for the writer to send progress, and the recorder
  // ignores it.
  job_window window = reinterpret_cast<job_window>(0x1234);
};

// Checks the plain path at three placements. 1 MiB is 8 zones of 131072 bytes; 1000 bytes more add
// a ninth read of just that length.
TEST_F(ImageWriter, HealthyPartitionIsCopiedByteForByteInZones) {
  struct Case {
    u64 start;
    u64 size;
  };
  // A start exactly one skip distance into the disk looks, to a fill that went by distances
  // alone, like the end of a skip: nothing before the partition may be read.
  const Case cases[] = {{512 * 63, MiB}, {512 * 63, MiB + 1000}, {IMAGE_SKIP_DISTANCE, MiB}};
  const Bytes bytes = pattern_bytes(IMAGE_SKIP_DISTANCE + 2 * MiB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + c.size);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
    partition_record* p = partition_at(c.start, c.size);
    const std::string path = image_path("healthy.img");
    kvtest::LogCapture log;
    EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
    EXPECT_NE(log.text().find("Image created successfully.\n"), std::string::npos);
    EXPECT_EQ(read_file(path), Bytes(bytes.begin() + c.start, bytes.begin() + c.start + c.size));
    // The exact count of reads also proves that no backward fill took place on a healthy disk.
    const auto& reads = kvtest::memory_disk_state(disk).reads;
    ASSERT_EQ(reads.size(), c.size == MiB ? 8u : 9u);
    EXPECT_EQ(reads[0], (Read{c.start, IMAGE_ZONE_SIZE}));
    EXPECT_EQ(reads[1], (Read{c.start + IMAGE_ZONE_SIZE, IMAGE_ZONE_SIZE}));
    if (c.size != MiB) { EXPECT_EQ(reads.back().second, 1000u); }
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().message, static_cast<unsigned>(WM_IMAGE_PROGRESS));
    EXPECT_EQ(messages.back().text, "Disk Image  100.00 %");
    EXPECT_EQ(messages.back().percent, 100);
    // The first report follows the first zone: 131072 of 1048576 bytes is 12.50 %, and of 1049576
    // bytes 12.49 %.
    EXPECT_EQ(messages.front().text, c.size == MiB ? "Disk Image  12.50 %" : "Disk Image  12.49 %");
    // SetUp runs once per test, not per case, so the messages are emptied here.
    messages.clear();
    engine_free(p);
  }
}

// One bad sector makes the whole zone at 4 MiB into the partition fail. The expected reads are a
// 512-byte probe 10 MiB further on, the refill back towards the failure, then large zones again.
// Only the first 512 bytes of the gap stay zero in the image.
TEST_F(ImageWriter, UnreadableZoneIsSkippedAndTheGapFilledBackwards) {
  const u64 start = MiB;
  const Bytes bytes = pattern_bytes(start + 20 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  const u64 bad = start + 4 * MiB;
  kvtest::memory_disk_state(disk).unreadable.push_back({bad, bad + 512});
  partition_record* p = partition_at(start, 20 * MiB);
  const std::string path = image_path("skipped.img");
  kvtest::LogCapture log;
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
  EXPECT_NE(log.text().find("Image created successfully but read errors have occured.\n"), std::string::npos);

  const auto& reads = kvtest::memory_disk_state(disk).reads;
  auto failed = std::find(reads.begin(), reads.end(), Read{bad, IMAGE_ZONE_SIZE});
  ASSERT_NE(failed, reads.end());
  // failed + 1 is the probe. The 20479 refill reads follow it, from failed + 2 to failed + 1 +
  // 20479, and the next large zone begins right behind the probed sector.
  EXPECT_EQ(*(failed + 1), (Read{bad + IMAGE_SKIP_DISTANCE, 512}));
  // Backwards, one sector at a time, down to the sector after the failed one.
  const u64 refilled = (IMAGE_SKIP_DISTANCE - 512) / 512;
  EXPECT_EQ(*(failed + 2), (Read{bad + IMAGE_SKIP_DISTANCE - 512, 512}));
  EXPECT_EQ(*(failed + 1 + refilled), (Read{bad + 512, 512}));
  EXPECT_EQ(*(failed + 2 + refilled), (Read{bad + IMAGE_SKIP_DISTANCE + 512, IMAGE_ZONE_SIZE}));

  Bytes expected(bytes.begin() + start, bytes.end());
  // The refill stops short of the sector where the zone began, so that one sector is left
  // unwritten and reads as zeros.
  std::fill(expected.begin() + 4 * MiB, expected.begin() + 4 * MiB + 512, 0);
  EXPECT_EQ(read_file(path), expected);
  engine_free(p);
}

// Shows the limit of the refill: it gives up at the first bad sector it meets. The readable data
// between 1 MiB + 512 and 6 MiB is not recovered and stays zero in the image.
TEST_F(ImageWriter, FillStopsAtTheFirstUnreadableSectorCountingBackwards) {
  const Bytes bytes = pattern_bytes(24 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  // The zone at 1 MiB fails, and so does a sector at 6 MiB: only 6 MiB + 512 .. 11 MiB is refilled.
  kvtest::memory_disk_state(disk).unreadable = {{MiB, MiB + 512}, {6 * MiB, 6 * MiB + 512}};
  partition_record* p = partition_at(0, 24 * MiB);
  const std::string path = image_path("partly.img");
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
  Bytes expected = bytes;
  std::fill(expected.begin() + MiB, expected.begin() + 6 * MiB + 512, 0);
  EXPECT_EQ(read_file(path), expected);
  engine_free(p);
}

// After 24 good zones the read at 3 MiB fails, and the jump to 13 MiB passes the 4 MiB end. The
// loop finishes with no later read to start a refill, so the file has its full length only through
// the single byte written at the end.
TEST_F(ImageWriter, UnreadableEndStillGivesAFileOfThePartitionsLength) {
  const Bytes bytes = pattern_bytes(4 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  kvtest::memory_disk_state(disk).unreadable.push_back({3 * MiB, 4 * MiB});
  partition_record* p = partition_at(0, 4 * MiB);
  const std::string path = image_path("short-end.img");
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
  Bytes expected = bytes;
  std::fill(expected.begin() + 3 * MiB, expected.end(), 0);
  EXPECT_EQ(read_file(path), expected);
  engine_free(p);
}

// The old file holds 3 MiB and the new image 1 MiB, so any x left behind would make the file too
// long.
TEST_F(ImageWriter, AnOlderLongerFileIsReplaced) {
  const std::string path = image_path("stale.img");
  { std::ofstream(path, std::ios::binary) << std::string(3 * MiB, 'x'); }
  const Bytes bytes = pattern_bytes(2 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  partition_record* p = partition_at(0, MiB);
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
  EXPECT_EQ(read_file(path), Bytes(bytes.begin(), bytes.begin() + MiB));
  engine_free(p);
}

// The recorder raises the flag during the first report, and the loop leaves before reading a
// second zone. The file then holds exactly one zone, with no stretching to the partition's length.
TEST_F(ImageWriter, StopRequestEndsTheRunWithAValidPrefix) {
  const Bytes bytes = pattern_bytes(4 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  partition_record* p = partition_at(0, 4 * MiB);
  const std::string path = image_path("stopped.img");
  stop_on_first_message = true;
  image_stop_requested = 1;  // a stale request from before the start is cleared
  kvtest::LogCapture log;
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 1);
  EXPECT_NE(log.text().find("Incomplete image created.\n"), std::string::npos);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(read_file(path), Bytes(bytes.begin(), bytes.begin() + IMAGE_ZONE_SIZE));
  engine_free(p);
}

// The parent folder does not exist, so creation fails before any zone is read. Both entry points
// return -1, and no progress goes out.
TEST_F(ImageWriter, FileThatCannotBeCreated) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(pattern_bytes(MiB)));
  partition_record* p = partition_at(0, MiB);
  const std::string path = image_path("no-such-folder/x.img");
  kvtest::LogCapture log;
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), -1);
  EXPECT_NE(log.text().find("Can't create file " + path + ".\nCan't create file!\n"), std::string::npos);
  EXPECT_EQ(write_partition_image_quiet(p, disk, path.c_str()), -1);
  EXPECT_TRUE(messages.empty());
  engine_free(p);
}

// The flag is set for the whole run. An interactive copy would clear it at the start; the quiet
// one neither clears nor reads it and still finishes.
TEST_F(ImageWriter, QuietCopySendsNothingAndIgnoresTheStopFlag) {
  const Bytes bytes = pattern_bytes(2 * MiB);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  partition_record* p = partition_at(0, 2 * MiB);
  const std::string path = image_path("quiet.img");
  image_stop_requested = 1;
  EXPECT_EQ(write_partition_image_quiet(p, disk, path.c_str()), 0);
  // The flag is shared by the whole program, so it is put back for whatever runs next.
  image_stop_requested = 0;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(read_file(path), bytes);
  engine_free(p);
}

#ifndef _WIN32
// On Linux /dev/full can be opened but refuses written data for lack of space. The first zone
// therefore fails, and the loop ends after its one report.
TEST_F(ImageWriter, WriteFailureIsReportedAsNoSpace) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(pattern_bytes(MiB)));
  partition_record* p = partition_at(0, MiB);
  kvtest::LogCapture log;
  EXPECT_EQ(write_partition_image("/dev/full", window, disk, p), -2);
  EXPECT_NE(log.text().find("No space left for the file image.\n"), std::string::npos);
  EXPECT_EQ(messages.size(), 1u);  // the failed zone's report still goes out
  engine_free(p);
}
#endif

// A disk of 5 GiB whose bytes are computed from their offset, unreadable below 4 GiB.
int pattern_read(disk_record* disk, void* buffer, u32 count, u64 offset) {
  // Any negative result differs from the requested size, so the copy loop treats it as a bad zone
  // and jumps ahead.
  if (offset < (4ull << 30) || offset + count > disk->disk_size) return -1;
  u8* out = static_cast<u8*>(buffer);
  for (u32 i = 0; i < count; ++i) out[i] = pattern(offset + i);
  return static_cast<int>(count);
}

// Checks that positions are not cut to 32 bits. The copy fails at 0, 10, 20 and so on up to 4090
// MiB, which is 410 bad reads; the probe at 4100 MiB succeeds, and the refill runs back to 4 GiB.
TEST_F(ImageWriter, PositionsBeyondFourGibibytes) {
  disk_record* disk = engine_new<disk_record>();
  init_disk_record(disk);
  disk->disk_size = 5ull << 30;
  disk->sector_size = 512;
  disk->read_at = pattern_read;
  partition_record* p = partition_at(0, (4ull << 30) + 2 * IMAGE_SKIP_DISTANCE);
  const std::string path = image_path("big.img");
  EXPECT_EQ(write_partition_image(path.c_str(), window, disk, p), 0);
  EXPECT_EQ(fs::file_size(path), p->part_size);
  std::ifstream in(path, std::ios::binary);
  // Lies at 4 GiB + 10 MiB, past the refilled part, in data copied by ordinary large zones. A
  // position that wrapped at 32 bits would have put these bytes near the file's start.
  const u64 probe = p->part_size - IMAGE_SKIP_DISTANCE;
  in.seekg(static_cast<std::streamoff>(probe));
  Bytes tail(4096);
  in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  for (u64 i = 0; i < tail.size(); ++i) ASSERT_EQ(tail[i], pattern(probe + i)) << i;
  in.close();
  // The image is more than 4 GiB long, so it is removed at once; the stream is closed first
  // because Windows refuses to delete an open file.
  fs::remove(path);
  free_disk_record(disk);
  engine_free(p);
}

}  // namespace
