/*
 * Checks the NTFS layout reader against a stored image and against damaged boot sectors. The
 * image's geometry is compared with known figures, and the runs of one file with a listing of VCN,
 * LCN and length triples. The second test changes one boot field per row and expects a refusal
 * with a reason.
 */
#include "defrag/native/sim/ntfs_image_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/support/test_paths.h"

namespace {

TEST(NtfsImageLayout, AgedImageRunsEqualNtfsinfo) {
  std::ifstream image(kvtest::fixture_path("defrag/aged_ntfs.img"), std::ios::binary);
  ASSERT_TRUE(image);
  ntfs_image::reader read = ntfs_image::file_reader(image);
  ntfs_image::layout layout;
  std::string problem;
  ASSERT_TRUE(ntfs_image::read_layout(read, &layout, &problem)) << problem;
  // 32 MiB less the backup boot sector, in 4 KiB clusters.
  EXPECT_EQ(layout.bytes_per_sector * layout.sectors_per_cluster, 4096u);
  // 32 MiB is 65536 sectors; one less is 65535, and divided by 8 that leaves 8191 whole clusters.
  EXPECT_EQ(layout.total_clusters, 8191u);

  std::vector<ntfs_image::run> expected;
  std::ifstream listing(kvtest::fixture_path("defrag/aged_ntfs_a.runs"));
  uint64_t vcn, lcn, length, next_vcn = 0;
  while (listing >> vcn >> lcn >> length) {
    // Each row has to start where the one before ended, so a listing with a gap or rows out of
    // order is noticed.
    EXPECT_EQ(vcn, next_vcn);
    next_vcn += length;
    expected.push_back({lcn, length});
  }
  // Also catches a listing that could not be opened, which would give no rows.
  ASSERT_EQ(expected.size(), 7u);

  const ntfs_image::file* a = nullptr;
  bool mft_named = false;
  for (const ntfs_image::file& f : layout.files) {
    if (f.name == u"a") a = &f;
    // Record 0 is read again in the record loop like the rest, so the MFT appears among the files
    // under its own name.
    mft_named |= f.record == 0 && f.name == u"$MFT";
  }
  EXPECT_TRUE(mft_named);
  ASSERT_NE(a, nullptr);
  // Stops the test here on a mismatch, since the loop below indexes both lists by the expected
  // size.
  ASSERT_EQ(a->runs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(a->runs[i].lcn, expected[i].lcn) << i;
    EXPECT_EQ(a->runs[i].length, expected[i].length) << i;
  }
}

TEST(NtfsImageLayout, ForeignAndDamagedBootSectorsAreRefused) {
  struct row {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"not NTFS", 3, {'F', 'A', 'T'}},
      {"sector size 0", 0x0B, {0, 0}},
      {"sector size 3000", 0x0B, {0xB8, 0x0B}},
      {"cluster of 2^200 bytes", 0x0D, {0x38}},
      {"no clusters", 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"MFT beyond the volume", 0x30, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"record size 2^-100", 0x40, {0x9C}},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> boot(512, 0);
    const char oem[] = "NTFS    ";
    std::copy(oem, oem + 8, boot.begin() + 3);
    boot[0x0B] = 0x00, boot[0x0C] = 0x02;  // 512-byte sectors
    // 8 sectors of 512 bytes make 4096-byte clusters.
    boot[0x0D] = 8;
    boot[0x28] = 0x00, boot[0x29] = 0x00, boot[0x01] = 0x01;  // 65536 sectors
    boot[0x2A] = 0x01;
    // The MFT starts at cluster 4, well inside the volume; the row with 0xFFFFFFFF moves it
    // outside.
    boot[0x30] = 4;
    // As a signed byte 0xF6 is -10, for 2^10 bytes. The last row's 0x9C is -100, below the lowest
    // power accepted.
    boot[0x40] = 0xF6;  // 1024-byte records
    std::copy(r.bytes.begin(), r.bytes.end(), boot.begin() + static_cast<long>(r.offset));
    ntfs_image::reader read = ntfs_image::memory_reader(boot.data(), boot.size());
    ntfs_image::layout layout;
    std::string problem;
    EXPECT_FALSE(ntfs_image::read_layout(read, &layout, &problem)) << r.what;
    EXPECT_FALSE(problem.empty()) << r.what;
  }
}

}  // namespace
