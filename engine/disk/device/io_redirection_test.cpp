/*
 * Exercises redirected reads on an in-memory disk whose bytes follow a known pattern, so each
 * expected result can be cut out of the same array. The tests cover reads crossing range borders,
 * overlap refusal, removal, and writing and releasing while a redirection is in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/device/io_redirection.h"
#include "testing/support/memory_disk.h"

namespace {

std::vector<u8> counting_bytes(std::size_t size) {
  std::vector<u8> bytes(size);
  // The i / 256 term makes blocks 256 bytes apart differ: i * 7 alone repeats there, but byte 0 is
  // 0 and byte 256 is 1. Data read from a wrong offset therefore shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 7 + i / 256);
  return bytes;
}

std::vector<u8> read(disk_record* disk, u64 offset, u32 count) {
  std::vector<u8> out(count);
  EXPECT_EQ(disk->read_at(disk, out.data(), count, offset), static_cast<int>(count));
  return out;
}

std::vector<u8> slice(const std::vector<u8>& bytes, std::size_t from, std::size_t count) {
  return {bytes.begin() + from, bytes.begin() + from + count};
}

TEST(IoRedirection, ServesTheRangeFromElsewhere) {
  const auto bytes = counting_bytes(8192);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  ASSERT_EQ(io_redir_add_redir(disk, 1000, 512, 5000, nullptr), 0);
  EXPECT_EQ(read(disk, 1000, 512), slice(bytes, 5000, 512));
  // The expected 2048 bytes are 1000 from the disk, 512 moved from 5000 and 536 from the disk
  // again, starting at 1512.
  std::vector<u8> expected = slice(bytes, 0, 1000);
  auto moved = slice(bytes, 5000, 512);
  expected.insert(expected.end(), moved.begin(), moved.end());
  auto tail = slice(bytes, 1512, 2048 - 1512);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(read(disk, 0, 2048), expected);
  // 12 bytes from the end of the redirection, 88 from the disk after it.
  std::vector<u8> mixed = slice(bytes, 5500, 12);
  auto after = slice(bytes, 1512, 88);
  mixed.insert(mixed.end(), after.begin(), after.end());
  EXPECT_EQ(read(disk, 1500, 100), mixed);
}

TEST(IoRedirection, MemoryCopyAndOverlapRefusal) {
  const auto bytes = counting_bytes(4096);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  const std::vector<u8> copy(100, 0xAB);
  // The offset 0 plays no part here because a memory copy is given.
  EXPECT_EQ(io_redir_add_redir(disk, 100, 100, 0, copy.data()), 0);
  EXPECT_EQ(io_redir_add_redir(disk, 300, 100, 0, copy.data()), 0);
  EXPECT_EQ(io_redir_add_redir(disk, 150, 100, 0, copy.data()), 1);
  EXPECT_EQ(read(disk, 100, 100), copy);
  EXPECT_EQ(read(disk, 300, 100), copy);
  EXPECT_EQ(io_redir_add_redir(disk, 200, 100, 0, copy.data()), 0);  // fits exactly between
  // Taking out the middle of three ranges checks that its neighbours are linked to each other: the
  // disk shows through at 200 and the range at 300 still answers.
  EXPECT_EQ(io_redir_del_redir(disk, 200), 0);
  EXPECT_EQ(read(disk, 200, 100), slice(bytes, 200, 100));
  EXPECT_EQ(read(disk, 300, 100), copy);
  EXPECT_EQ(io_redir_del_redir(disk, 999), 1);
}

TEST(IoRedirection, RemovingTheLastRestoresTheRecord) {
  const auto bytes = counting_bytes(4096);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes));
  // Kept to prove that removal puts back the very same function and access data, not merely
  // equivalent ones.
  const auto original_read = disk->read_at;
  const void* original_access = disk->access_data;
  EXPECT_EQ(io_redir_del_redir(disk, 0), 1);
  ASSERT_EQ(io_redir_add_redir(disk, 0, 512, 1024, nullptr), 0);
  EXPECT_NE(disk->read_at, original_read);
  EXPECT_EQ(io_redir_del_redir(disk, 0), 0);
  EXPECT_EQ(disk->read_at, original_read);
  EXPECT_EQ(disk->access_data, original_access);
  EXPECT_EQ(read(disk, 0, 512), slice(bytes, 0, 512));
}

TEST(IoRedirection, WritesReachTheDeviceAndReleaseWhileRedirected) {
  disk_record* disk = kvtest::make_memory_disk(counting_bytes(4096));
  // Taken before the redirection is added, since that replaces the record's access data.
  kvtest::MemoryDiskState& state = kvtest::memory_disk_state(disk);
  ASSERT_EQ(io_redir_add_redir(disk, 0, 512, 1024, nullptr), 0);
  const std::vector<u8> patch(16, 0x55);
  // The write lies outside the redirected range and must reach the backing bytes at the same
  // offset.
  EXPECT_EQ(disk->write_at(disk, patch.data(), 16, 2048), 16);
  EXPECT_EQ(slice(state.bytes, 2048, 16), patch);
  disk->release(disk);  // frees the saved device record and the redirections
}

}  // namespace
