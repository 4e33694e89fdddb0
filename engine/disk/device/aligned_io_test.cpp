#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/disk/device/aligned_io.h"
#include "engine/disk/device/disk_record.h"
#include "testing/support/memory_disk.h"

namespace {

std::vector<u8> medium;
bool covering_read_fails = false;
int raw_writes = 0;

int raw_read(disk_record*, void* buffer, u32 count, u64 offset) {
  if (covering_read_fails) return -1;
  std::memcpy(buffer, medium.data() + offset, count);
  return static_cast<int>(count);
}

int raw_write(disk_record*, const void* buffer, u32 count, u64 offset) {
  ++raw_writes;
  std::memcpy(medium.data() + offset, buffer, count);
  return static_cast<int>(count);
}

// A write that covers part of a sector must keep the rest of it: when the sector cannot be read
// first, nothing is written (a partial sector would otherwise be filled with zeros).
TEST(AlignedWrite, PartialSectorsAreReadFirstOrNotWrittenAtAll) {
  const struct {
    bool read_fails;
    int result;
    int writes;
  } cases[] = {{false, 3, 1}, {true, -1, 0}};
  for (const auto& c : cases) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(std::vector<u8>(4096)));
    medium.assign(4096, 0x55);
    covering_read_fails = c.read_fails;
    raw_writes = 0;
    EXPECT_EQ(aligned_write_with(disk, "abc", 3, 700, raw_read, raw_write), c.result) << c.read_fails;
    EXPECT_EQ(raw_writes, c.writes) << c.read_fails;
    EXPECT_EQ(medium[699], 0x55);
    EXPECT_EQ(medium[703], 0x55);
    EXPECT_EQ(medium[700], c.read_fails ? 0x55 : 'a');
  }
}

}  // namespace
