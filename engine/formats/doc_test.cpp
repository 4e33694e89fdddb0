#include <gtest/gtest.h>

#include "engine/disk/helpers/byte_order.h"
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

// A compound file of 512-byte sectors: FAT in sector 0, directory in sector 1, `sectors` sectors
// after the header. The FAT marks sectors 0 .. used-1 as used and the rest free.
Bytes compound_file(u32 sectors, u32 used, const std::vector<std::string>& names) {
  Bytes b(SECTOR * (sectors + 1), 0);
  const u8 signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, b.begin());
  put_le16(b.data() + 0x1A, 3);
  put_le16(b.data() + 0x1C, 0xFFFE);
  put_le16(b.data() + 0x1E, 9);
  put_le16(b.data() + 0x20, 6);
  put_le32(b.data() + 0x2C, 1);
  put_le32(b.data() + 0x30, 1);
  put_le32(b.data() + 0x38, 4096);
  put_le32(b.data() + 0x3C, OLE_END_OF_CHAIN);
  put_le32(b.data() + 0x44, OLE_END_OF_CHAIN);
  put_le32(b.data() + 0x4C, 0);
  for (u32 k = 1; k < 109; ++k) put_le32(b.data() + 0x4C + 4 * k, OLE_FREE);
  u8* fat = b.data() + SECTOR;
  for (u32 k = 0; k < 128; ++k) put_le32(fat + 4 * k, k < used ? (k == 1 ? OLE_END_OF_CHAIN : k + 1) : OLE_FREE);
  put_le32(fat, 0xFFFFFFFD);
  u8* directory = b.data() + 2 * SECTOR;
  put_name(directory, "Root Entry", 5);
  for (std::size_t k = 0; k < names.size(); ++k) put_name(directory + OLE_ENTRY_SIZE * (k + 1), names[k], 2);
  return b;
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
  struct Case {
    const char* name;
    u32 offset;
    u32 value;
  } cases[] = {
      // One DIFAT sector lists 127 more FAT sectors: 300 cannot be gathered.
      {"FAT count beyond the DIFAT", 0x2C, 300},
      // A FAT of 100 sectors does not fit in the carved file.
      {"FAT larger than the file", 0x2C, 100},
      // The directory entry's stream starts at the first sector past the FAT.
      {"stream start at the entry count", 0, 128},
  };
  for (const Case& c : cases) {
    Bytes bytes = compound_file(127, 125, {"WordDocument"});
    if (c.offset != 0) {
      put_le32(bytes.data() + c.offset, c.value);
      put_le32(bytes.data() + 0x48, 1);
      put_le32(bytes.data() + 0x44, 2);
    } else {
      u8* entry = bytes.data() + 2 * SECTOR + OLE_ENTRY_SIZE;
      put_le32(entry + 0x74, c.value);
      put_le32(entry + 0x78, 8192);
    }
    bytes.resize(65536, 0);
    doctest::Written w(bytes);
    file_check_doc(&w.file);
    EXPECT_EQ(w.file.file_size, 0u) << c.name;
  }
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
