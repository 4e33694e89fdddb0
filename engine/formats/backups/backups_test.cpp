// Disk images, backups and file-system pieces.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"

using namespace formattest;

namespace {

// Builds small images by hand and checks what the format modules make of them. The first test
// plants whole files and compares the carved extension and size; the second mostly feeds single
// headers to the header tests and looks at the name or size they set. The builders write just the
// fields that the modules read, so a module that reads a new field needs it added here.
Bytes bacula(unsigned sound_blocks) {
  Bytes b;
  // Runs once more than sound_blocks: the extra block carries "XX02" and must not be kept.
  // bacula(2) makes three blocks of 600 bytes, and the file ends at 1200.
  for (unsigned i = 0; i <= sound_blocks; ++i) {
    Bytes block(24, 0);
    put_be32_at(block, 4, 600);
    put_be32_at(block, 8, i);
    put_bytes(block, 12, i < sound_blocks ? text_bytes("BB02") : text_bytes("XX02"));
    put_bytes(block, 24, filler(576, static_cast<std::uint8_t>(i)));
    put_bytes(b, b.size(), block);
  }
  return b;
}

// Takes the two copies of the block count separately, so that a test can make them disagree.
Bytes iso_image(std::uint32_t blocks, std::uint32_t big_endian_blocks) {
  Bytes b(32768, 0);
  put_bytes(b, 32768, {0x01, 'C', 'D', '0', '0', '1'});
  put_le32_at(b, 32768 + 80, blocks);
  put_be32_at(b, 32768 + 84, big_endian_blocks);
  put_le16_at(b, 32768 + 128, 2048);
  put_be16_at(b, 32768 + 130, 2048);
  // The count must be above 16, or this resize would cut off the descriptor at 32768.
  b.resize(std::size_t{blocks} * 2048, 0x33);
  return b;
}

}  // namespace

TEST(DiskImagesAndBackups, PlantedFilesEndWhereTheirFormatSays) {
  Bytes vdi(512, 0);
  put_le32_at(vdi, 64, 0xBEDA107F);
  put_le32_at(vdi, 68, 0x00010001);
  put_le32_at(vdi, 76, 2);
  // The expected size comes from these three fields: 512 before the data plus 3 blocks of 1024,
  // which is 3584.
  put_le32_at(vdi, 344, 512);
  put_le32_at(vdi, 376, 1024);
  put_le32_at(vdi, 384, 3);
  vdi.resize(512 + 3 * 1024, 0x44);
  Bytes e01 = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, 0x02, 0x00};
  put_bytes(e01, 11, filler(2000));
  // The section header starts at 11 + 2000 = 2011 and takes 4 + 12 + 60 = 76 bytes, so the segment
  // ends at 2087. The zeros matter, as the whole 16-byte type field is compared.
  put_bytes(e01, 2011, text_bytes("next"));
  put_bytes(e01, 2015, Bytes(12, 0));
  put_bytes(e01, 2027, filler(60));
  Bytes e01_done = e01;
  put_bytes(e01_done, 2011, text_bytes("done"));
  Bytes bkf = text_bytes("TAPE");
  bkf.resize(52, 0);
  put_bytes(bkf, 52, filler(3000));
  // The mark at 2000 ends the file at 2000 + 4 + 1020 = 3024.
  put_bytes(bkf, 2000, text_bytes("SFMB"));
  bkf.resize(3024, 0x61);
  const PlantedCase cases[] = {
      {"iso", &format_iso, iso_image(20, 20), "iso", 20 * 2048},
      {"vdi fixed", &format_vdi, vdi, "vdi", 512 + 3 * 1024},
      {"E02 ending with next", &format_e01, e01, "E02", 2087},
      {"E02 ending with done", &format_e01, e01_done, "E02", 2087},
      {"bkf", &format_bkf, bkf, "bkf", 3024},
      {"bacula third block without BB02", &format_bac, bacula(2), "bac", 1200},
  };
  for (const PlantedCase& c : cases) expect_planted(c);
  // With 20 against 21 blocks the image is still recognised, but its header gives no size.
  EXPECT_EQ(carve_first_file(format_iso, followed_by(iso_image(20, 21), 512, false), 512).extension, "iso");
  EXPECT_EQ(test_header(format_iso, iso_image(20, 21)).fresh.calculated_size, 0u) << "orders differ: no size";
}

TEST(DiskImagesAndBackups, HeaderFields) {
  Bytes fat(512, 0);
  put_bytes(fat, 0, text_bytes(".          "));
  put_bytes(fat, 32, text_bytes("..         "));
  Bytes fat_alone = fat;
  put_bytes(fat_alone, 32, text_bytes("FILE    TXT"));
  Bytes vdi_dynamic(512, 0);
  put_le32_at(vdi_dynamic, 64, 0xBEDA107F);
  put_le32_at(vdi_dynamic, 68, 0x00010001);
  put_le32_at(vdi_dynamic, 76, 1);
  Bytes e01_far = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, 0x58, 0x5B};   // segment 23384
  // Bytes 0x97 0x08 are 2199, the last segment with a name of its own: 2199 / 100 = 21 steps from
  // 'E' to 'Z', and 99 remains.
  Bytes e01_last = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, 0x97, 0x08};  // segment 2199
  Bytes dump(512, 0);
  put_le32_at(dump, 0, 1);
  put_bytes(dump, 24, {0x6C, 0xEA, 0x00, 0x00});
  Bytes sunpci = filler(12);
  put_bytes(sunpci, 12, text_bytes("SPCI"));
  Bytes v2i = text_bytes("$CAN");
  put_le32_at(v2i, 20, 525331);
  expect_headers({
      {"fat . and ..", &format_fat, fat, "fat"},
      {"fat . alone", &format_fat, fat_alone, ""},
      {"e01 beyond Z99", &format_e01, e01_far, "e01"},
      {"e01 Z99", &format_e01, e01_last, "Z99"},
      {"dump", &format_dump, dump, "dump"},
      {"v2i", &format_v2i, v2i, "v2i"},
      {"vmdk", &format_vmdk, {'K', 'D', 'M', 'V', 2, 0, 0, 0}, "vmdk"},
      {"qcow 2", &format_cow, {'Q', 'F', 'I', 0xFB, 0, 0, 0, 2}, "cow"},
      {"SunPCI disk image", &format_diskimage, sunpci, "diskimage"},
      {"gho", &format_gho, {0xFE, 0xEF, 0x01, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, "gho"},
  });
  // Type 1 is not the fixed type, so the size stays unset.
  EXPECT_EQ(test_header(format_vdi, vdi_dynamic).fresh.calculated_size, 0u);
  // A short FAT cluster file ends with its first block and nothing is written.
  EXPECT_EQ(format_fat.recoverable, 0u);
  EXPECT_EQ(carve_first_file(format_fat, followed_by(fat, 4096, true), 4096).size, 4096u);
  // Windows Backup files of 1020 bytes or less keep their size.
  const HeaderAnswer bkf = test_header(format_bkf, [] {
    Bytes b = text_bytes("TAPE");
    b.resize(512, 0);
    return b;
  }());
  ASSERT_TRUE(bkf.found);
  // Exactly 1020 bytes is the edge: the file check looks for a mark only in longer files.
  EXPECT_EQ(finish_check(bkf.fresh, Bytes(1020, 0x61)), 1020u);
}
