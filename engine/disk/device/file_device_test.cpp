/*
 * Opens real files in the scratch directory and checks the resulting disk records: transfers at
 * odd positions, partial sector writes, read-only access, DOSEMU headers and refused inputs. Each
 * image is written first and then opened through file_test_availability, while the table geometry
 * test uses a memory disk so that it can inspect the reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/tables/default_scheme.h"
#include "engine/disk/tables/geometry_guess.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

std::string write_file(const std::string& name, const std::vector<u8>& bytes) {
  std::string path = kvtest::scratch_dir() + "/" + name;
  // Truncation lets a test reuse a name without old bytes surviving, and the stream closes on
  // return, so the data is in the file before the image is opened.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<u8> pattern(std::size_t size) {
  std::vector<u8> bytes(size);
  // Mixing in the higher byte makes the 256-byte blocks differ, so data from a wrong sector is
  // noticed: byte 1 is 1, but byte 257 is 0. The sequence repeats only after 64 KiB.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i ^ (i >> 8));
  return bytes;
}

TEST(FileDevice, RawImageReadsAtAnyPositionAndLength) {
  const auto bytes = pattern(64 * 1024);
  kvtest::DiskGuard image(file_test_availability(write_file("raw.img", bytes).c_str(), 0, DISK_ACCESS_READ_WRITE));
  ASSERT_NE(image.disk, nullptr);
  disk_record* disk = image.disk;
  EXPECT_EQ(disk->disk_size, bytes.size());
  EXPECT_EQ(disk->sector_size, 512u);
  // Bytes 510 and 511 of the pattern are 0xFF and 0xFE, not the 0x55 0xAA mark of a table, so the
  // default geometry is expected.
  EXPECT_EQ(disk->geometry.heads, 255u);
  EXPECT_EQ(disk->geometry.sectors_per_track, 63u);
  std::vector<u8> out(512);
  // Bytes 100 to 611 lie in two sectors, and neither end is aligned.
  EXPECT_EQ(disk->read_at(disk, out.data(), 512, 100), 512);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 100));
  // A request that runs past the end is short, and says so.
  EXPECT_EQ(disk->read_at(disk, out.data(), 512, bytes.size() - 200), 200);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, bytes.end() - 200));
  // The buffer still held data from the previous read, so a zero here shows that the tail was
  // cleared.
  EXPECT_EQ(out[200], 0);
  // A start beyond the end is an empty read, not a failure.
  EXPECT_EQ(disk->read_at(disk, out.data(), 512, bytes.size() + 512), 0);
}

TEST(FileDevice, PartialSectorWriteKeepsTheRestOfTheSector) {
  auto bytes = pattern(16 * 1024);
  std::string path = write_file("rmw.img", bytes);
  {
    kvtest::DiskGuard image(file_test_availability(path.c_str(), 0, DISK_ACCESS_READ_WRITE));
    ASSERT_NE(image.disk, nullptr);
    // Changed after opening, so each 512-byte patch covers only an eighth of a sector and has to
    // be merged with what the file already holds.
    image.disk->sector_size = 4096;  // as a 4Kn disk
    const std::vector<u8> patch(512, 0xEE);
    EXPECT_EQ(image.disk->write_at(image.disk, patch.data(), 512, 0), 512);
    EXPECT_EQ(image.disk->written_flag, 1);
    // Near the end only the sectors that exist are written back: the write is short.
    EXPECT_EQ(image.disk->write_at(image.disk, patch.data(), 512, bytes.size() - 100), 100);
  }
  // The image has gone out of scope by now, so the file is checked independently of the disk
  // layer.
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 512, [](u8 b) { return b == 0xEE; }));
  // Covers the rest of the first sector and the start of the last one, which a write without a
  // prior read would have destroyed.
  EXPECT_TRUE(std::equal(after.begin() + 512, after.end() - 100, bytes.begin() + 512));
  EXPECT_TRUE(std::all_of(after.end() - 100, after.end(), [](u8 b) { return b == 0xEE; }));
}

TEST(FileDevice, ReadOnlyRefusesWrites) {
  kvtest::DiskGuard image(file_test_availability(write_file("ro.img", pattern(4096)).c_str(), 0, 0));
  ASSERT_NE(image.disk, nullptr);
  const std::vector<u8> patch(512, 1);
  EXPECT_EQ(image.disk->write_at(image.disk, patch.data(), 512, 0), -1);
  // A refused write must not make the disk look modified.
  EXPECT_EQ(image.disk->written_flag, 0);
  EXPECT_NE(std::string(image.disk->describe(image.disk)).find(" (RO)"), std::string::npos);
}

TEST(FileDevice, DosemuImageStartsAtItsDataOffsetAndNeverKeepsZeroHeads) {
  struct Case {
    u32 heads;
    u32 kept_heads;  // zero heads would divide every CHS conversion by zero
  };
  for (const Case c : {Case{16, 16}, Case{0, 1}}) {
    SCOPED_TRACE(c.heads);
    // A 128-byte header followed by one cylinder of 16 heads and 63 sectors, so the data is large
    // enough for both cases.
    std::vector<u8> bytes(128 + 16 * 63 * 512, 0);
    std::memcpy(bytes.data(), "DOSEMU", 6);
    put_le32(&bytes[7], c.heads);
    put_le32(&bytes[11], 63);
    put_le32(&bytes[15], 1);
    put_le32(&bytes[19], 128);
    // Marks the first data byte, so a read at position 0 proves that the header is skipped.
    bytes[128] = 0xA5;
    kvtest::DiskGuard image(file_test_availability(write_file("dosemu.img", bytes).c_str(), 0, 0));
    ASSERT_NE(image.disk, nullptr);
    EXPECT_EQ(image.disk->geometry.heads, c.kept_heads);
    // 16 heads give 516096 bytes. Zero heads are kept as 1, and the size follows the corrected
    // count: 32256 bytes.
    EXPECT_EQ(image.disk->real_size, 63u * 512 * c.kept_heads * 1);
    u8 first[512];
    EXPECT_EQ(image.disk->read_at(image.disk, first, 512, 0), 512);
    EXPECT_EQ(first[0], 0xA5);
  }
}

// The table's geometry is read from 512 bytes whatever the sector size, as the end mark and
// the entries' CHS fields lie there.
TEST(FileDevice, GeometryFromTableReadsTheWholeMbrOnSmallSectors) {
  std::vector<u8> bytes(1 << 20, 0);
  // The first partition entry of an MBR starts at byte 446, so a read of a single 256-byte sector
  // would not reach it.
  u8* entry = &bytes[446];
  entry[4] = 0x83;
  entry[5] = 15;  // end head: 16 heads
  entry[6] = 63;  // end sector: 63 sectors per track
  entry[7] = 10;
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  for (u32 sector_size : {1u, 256u, 512u}) {
    SCOPED_TRACE(sector_size);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes, sector_size));
    disk->scheme = &scheme_i386;
    disk->geometry_from_table = 1;
    update_geometry_from_table(disk);
    EXPECT_EQ(disk->geometry.heads, 16u);
    EXPECT_EQ(disk->geometry.sectors_per_track, 63u);
    // The first read must be 512 bytes from offset 0, even when the disk counts in sectors of one
    // byte.
    EXPECT_EQ(kvtest::memory_disk_state(disk).reads.at(0), (std::pair<std::uint64_t, std::uint32_t>{0, 512}));
  }
}

TEST(FileDevice, RefusesWhatItCannotServe) {
  std::vector<u8> ewf(4096, 0);
  const u8 signature[8] = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  std::memcpy(ewf.data(), signature, 8);
  EXPECT_EQ(file_test_availability(write_file("image.E01", ewf).c_str(), 0, 0), nullptr);
  // Verbosity 2 also runs the branch that logs the error before giving up.
  EXPECT_EQ(file_test_availability((kvtest::scratch_dir() + "/missing.img").c_str(), 2, DISK_ACCESS_READ_WRITE),
            nullptr);
  // An empty file is taken for a device whose size cannot be found.
  EXPECT_EQ(file_test_availability(write_file("empty.img", {}).c_str(), 0, 0), nullptr);
  // A truncated image shorter than a sector still opens and reads short.
  kvtest::DiskGuard tiny(file_test_availability(write_file("tiny.img", pattern(100)).c_str(), 0, 0));
  // The probe of the first sector gets 100 bytes instead of 512, so setup goes on with zeros and
  // the default geometry.
  ASSERT_NE(tiny.disk, nullptr);
  u8 sector[512];
  EXPECT_EQ(tiny.disk->read_at(tiny.disk, sector, 512, 0), 100);
}

}  // namespace
