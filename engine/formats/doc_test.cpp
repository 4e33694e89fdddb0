#include <gtest/gtest.h>

#include "ondisk/byte_order.h"
#include "engine/formats/document_test_support.h"
#include "engine/formats/file_doc.h"

using doctest::Bytes;
using doctest::run_header;

namespace {

constexpr u32 SECTOR = 512;

void put_name(u8* entry, const std::string& name, u8 type) {
  for (std::size_t k = 0; k < name.size(); ++k) entry[2 * k] = static_cast<u8>(name[k]);
  put_le16(entry + 0x40, static_cast<u16>((name.size() + 1) * 2));
  entry[0x42] = type;
}

// A compound file of `sector`-byte sectors (512 or 4096): FAT in sector 0, directory in sector 1,
// `sectors` sectors after the header. The FAT marks sectors 0 .. used-1 as used and the rest free.
Bytes compound_file(u32 sectors, u32 used, const std::vector<std::string>& names, u32 sector = SECTOR) {
  Bytes b(std::size_t{sector} * (sectors + 1), 0);
  const u8 signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, b.begin());
  put_le16(b.data() + 0x1A, sector == SECTOR ? 3 : 4);
  put_le16(b.data() + 0x1C, 0xFFFE);
  put_le16(b.data() + 0x1E, sector == SECTOR ? 9 : 12);
  put_le16(b.data() + 0x20, 6);
  put_le32(b.data() + 0x2C, 1);
  put_le32(b.data() + 0x30, 1);
  put_le32(b.data() + 0x38, 4096);
  put_le32(b.data() + 0x3C, OLE_END_OF_CHAIN);
  put_le32(b.data() + 0x44, OLE_END_OF_CHAIN);
  put_le32(b.data() + 0x4C, 0);
  for (u32 k = 1; k < 109; ++k) put_le32(b.data() + 0x4C + 4 * k, OLE_FREE);
  u8* fat = b.data() + sector;
  for (u32 k = 0; k < sector / 4; ++k) put_le32(fat + 4 * k, k < used ? (k == 1 ? OLE_END_OF_CHAIN : k + 1) : OLE_FREE);
  put_le32(fat, 0xFFFFFFFD);
  u8* directory = b.data() + 2 * sector;
  put_name(directory, "Root Entry", 5);
  for (std::size_t k = 0; k < names.size(); ++k) put_name(directory + OLE_ENTRY_SIZE * (k + 1), names[k], 2);
  return b;
}

// Points FAT sectors 1 .. count-1 at `target` (the first stays sector 0), through the header's
// list and one DIFAT sector at difat_sector, and claims count FAT sectors.
void list_fat_sectors(Bytes& b, u32 count, u32 target, u32 difat_sector, u32 sector = SECTOR) {
  put_le32(b.data() + 0x2C, count);
  put_le32(b.data() + 0x44, difat_sector);
  put_le32(b.data() + 0x48, 1);
  for (u32 k = 1; k < 109; ++k) put_le32(b.data() + 0x4C + 4 * k, target);
  u8* difat = b.data() + std::size_t{sector} * (difat_sector + 1);
  for (u32 k = 0; k + 1 < sector / 4; ++k) put_le32(difat + 4 * k, target);
  put_le32(difat + sector - 4, OLE_END_OF_CHAIN);
}

}  // namespace

TEST(DocHeader, DirectoryNamesChooseTheExtension) {
  struct Case {
    std::vector<std::string> names;
    const char* extension;
  } cases[] = {
      {{"Workbook"}, "xls"},
      {{"1", "Catalog"}, "db"},
      {{"1", "2"}, "db"},
      {{"PowerPoint Document"}, "ppt"},
      {{"VisioDocument"}, "vsd"},
      {{"Other"}, "doc"},
  };
  for (const Case& c : cases) {
    file_recovery fresh{};
    ASSERT_NE(run_header(header_test_doc, compound_file(2, 2, c.names), &fresh), 0) << c.extension;
    EXPECT_STREQ(fresh.extension, c.extension);
  }
}

TEST(DocCheck, SizeComesFromTheLastUsedSectorOfTheFat) {
  struct Case {
    const char* name;
    Bytes file;
    u64 carved;
    u64 size;
  } cases[] = {
      // 128 FAT entries, the last 3 free: (128 - 3 + 1) x 512.
      {"word file", compound_file(127, 125, {"WordDocument"}), 65536, 64512},
      {"larger than carved", compound_file(127, 125, {"WordDocument"}), 60000, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.file;
    bytes.resize(c.carved, 0);
    doctest::Written w(bytes);
    file_check_doc(&w.file);
    EXPECT_EQ(w.file.file_size, c.size) << c.name;
  }
}

TEST(DocCheck, DamagedHeadersAreRejectedWithoutReadingPastWhatWasGathered) {
  // The directory entry's stream starts at the first sector past the FAT.
  Bytes bytes = compound_file(127, 125, {"WordDocument"});
  u8* entry = bytes.data() + 2 * SECTOR + OLE_ENTRY_SIZE;
  put_le32(entry + 0x74, 128);
  put_le32(entry + 0x78, 8192);
  bytes.resize(65536, 0);
  doctest::Written w(bytes);
  file_check_doc(&w.file);
  EXPECT_EQ(w.file.file_size, 0u);
}

TEST(DocCheck, FatLargerThanTheFileIsRefused) {
  // 200 FAT sectors (102400 bytes) in a 65536-byte file: all but the first name one sector of
  // free entries, so the FAT they make would still give the file's own size.
  Bytes bytes = compound_file(127, 125, {"WordDocument"});
  std::fill(bytes.begin() + SECTOR * 101, bytes.begin() + SECTOR * 102, 0xFF);
  list_fat_sectors(bytes, 200, 100, 101);
  doctest::Written w(bytes);
  file_check_doc(&w.file);
  EXPECT_EQ(w.file.file_size, 0u);
}

TEST(DocCheck, FatCountBeyondTheGatheredDifatIsRefused) {
  // 4096-byte sectors: the header allows 109 + 4095 FAT sectors for one DIFAT sector, which lists
  // only 1023. 2100 are claimed, every listed one is sector 0, and the file is large enough to
  // hold them all: only 1132 numbers were gathered, and reading on past them runs off the list
  // (AddressSanitizer stops the host test there).
  constexpr u32 BIG = 4096;
  Bytes bytes = compound_file(2200, 2, {"WordDocument"}, BIG);
  list_fat_sectors(bytes, 2100, 0, 2, BIG);
  doctest::Written w(bytes);
  file_check_doc(&w.file);
  EXPECT_EQ(w.file.file_size, 0u);
}

TEST(DocSummary, ApplicationAndTitleFromTheSummaryStream) {
  auto lpstr = [](Bytes* b, const std::string& text) {
    const std::size_t at = b->size();
    b->resize(at + 8);
    put_le32(b->data() + at, 30);
    put_le32(b->data() + at + 4, static_cast<u32>(text.size() + 1));
    b->insert(b->end(), text.begin(), text.end());
    b->resize(b->size() + 1 + (4 - (text.size() + 1) % 4) % 4, 0);
  };
  Bytes stream(48, 0);
  stream[0] = 0xFE;
  stream[1] = 0xFF;
  put_le32(stream.data() + 44, 48);
  Bytes section(24, 0);
  put_le32(section.data() + 4, 2);
  put_le32(section.data() + 8, 2);
  put_le32(section.data() + 12, 24);
  lpstr(&section, "Budget");
  put_le32(section.data() + 16, 18);
  put_le32(section.data() + 20, static_cast<u32>(section.size()));
  lpstr(&section, "Microsoft Excel");
  stream.insert(stream.end(), section.begin(), section.end());
  const char* extension = nullptr;
  std::string title;
  ole_parse_summary(stream.data(), stream.size(), &extension, &title);
  EXPECT_STREQ(extension, "xls");
  EXPECT_EQ(title, "Budget");
  // Offsets beyond the stream stop the parse.
  put_le32(stream.data() + 44, 0xFFFFFFF0);
  extension = nullptr;
  title.clear();
  ole_parse_summary(stream.data(), stream.size(), &extension, &title);
  EXPECT_EQ(extension, nullptr);
}

TEST(DocSummary, KeptDocumentFromGsfNamesItsProgramAndTitle) {
  const std::string path = kvtest::fixture_path("documents/budget.xls");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  const u64 length = static_cast<u64>(std::ftell(file));
  const ole_name_hint hint = ole_find_name(file, length, "f0000001.xls");
  std::fclose(file);
  EXPECT_STREQ(hint.extension, "xls");
  EXPECT_EQ(hint.title, "Quarterly budget.xls");
}
