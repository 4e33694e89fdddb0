// The stretch of zeros against the bytes themselves: it never calls a range zero that holds a
// non-zero byte, whatever the byte's place against its blocks and pieces and the step of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/fs/search/search_probes.h"
#include "engine/fs/search/zero_stretch.h"

namespace {

constexpr u32 SIZE = 3u << 20;
constexpr u32 NONE = SIZE;

// Walks zeros with one non-zero byte at place from 0 in steps of step, as the partition walk asks;
// the number of locations the stretch covered.
u32 walk(u32 place, u32 step, u32 look) {
  std::vector<u8> bytes(SIZE);
  if (place != NONE) bytes[place] = 0x55;
  zero_stretch stretch;
  u32 covered = 0;
  for (u32 offset = 0; offset + look <= SIZE; offset += step) {
    const u32 count = std::min<u32>(SEARCH_SPAN_BYTES, SIZE - offset);
    const bool zero = place < offset || place >= offset + look;
    const bool covers = stretch.covers(offset, bytes.data() + offset, count, look);
    EXPECT_FALSE(covers && !zero) << "offset " << offset << " step " << step << " look " << look;
    if (covers) ++covered;
  }
  return covered;
}

TEST(ZeroStretch, NeverCoversANonZeroByte) {
  for (u32 place : {0u, 1u, 511u, 512u, 4095u, 4096u, 4097u, 66911u, 70000u, (1u << 20) + 3, (2u << 20) + 1024})
    for (u32 step : {512u, 1024u, 32768u, 1u << 20})
      for (u32 look : {SEARCH_SIGNATURE_BYTES, SEARCH_BACKUP_BYTES}) walk(place, step, look);
}

// A walk a sector at a time over zeros compares them about once and answers from the stretch
// from its second location on at the latest.
TEST(ZeroStretch, CoversZerosAfterTheFirstLocation) {
  const u32 locations = (SIZE - SEARCH_SIGNATURE_BYTES) / 512 + 1;
  EXPECT_GE(walk(NONE, 512, SEARCH_SIGNATURE_BYTES), locations - 1);
}

}  // namespace
