// Deleted long names: the deletion mark takes the short name's first byte, which the checksum
// covers; the long name is kept when exactly one first byte that a short name may hold matches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/base/dir_session.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_text.h"

namespace {

u8 checksum(const u8* name11) {
  u8 sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<u8>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

// The deleted entries of one file: its long-name slots (last first), then its short entry, whose
// checksum was taken with first_byte in place of the deletion mark.
std::vector<u8> deleted_file(const std::u16string& long_name, const char* alias11, u8 first_byte) {
  u8 alias[11];
  std::memcpy(alias, alias11, 11);
  alias[0] = first_byte;
  const u8 sum = checksum(alias);
  std::u16string padded = long_name;
  padded.push_back(0);
  while (padded.size() % 13 != 0) padded.push_back(0xFFFF);
  const std::size_t slots = padded.size() / 13;
  static constexpr unsigned offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<u8> bytes;
  for (std::size_t slot = slots; slot >= 1; --slot) {
    u8 e[32] = {};
    e[0] = 0xE5;
    e[11] = 0x0F;
    e[13] = sum;
    for (unsigned i = 0; i < 13; ++i) {
      const char16_t c = padded[(slot - 1) * 13 + i];
      e[offsets[i]] = static_cast<u8>(c);
      e[offsets[i] + 1] = static_cast<u8>(c >> 8);
    }
    bytes.insert(bytes.end(), e, e + 32);
  }
  u8 e[32] = {};
  std::memcpy(e, alias, 11);
  e[0] = 0xE5;
  e[11] = 0x20;
  e[26] = 7;  // first cluster
  e[28] = 100;
  bytes.insert(bytes.end(), e, e + 32);
  return bytes;
}

std::string local(const std::u16string& text) {
  return utf16_to_local_text(reinterpret_cast<const u16*>(text.data()), text.size(), 1023);
}

TEST(FatDeletedLongNames, KeptWhenOneFirstByteOfAShortNameMatches) {
  const struct {
    const char* what;
    std::u16string long_name;
    const char* alias;
    u8 first_byte;
    bool kept;
  } cases[] = {
      {"ASCII, upper-cased", u"report.txt", "REPORT  TXT", 'R', true},
      {"Cyrillic with a stand-in alias", u"Привет мир.txt", "______~1TXT", '_', true},
      {"Cyrillic in the OEM code page", u"Привет.txt", "\x8F\x90\x88\x82\x85\x92~1TXT", 0x8F, true},
      {"Japanese with a hashed alias", u"日本語の名前.bin", "5E2C~1  BIN", '5', true},
      {"accented capital", u"Éclair.doc", "\x90""CLAIR  DOC", 0x90, true},
      {"ASCII whose alias starts otherwise", u"report.txt", "XEPORT  TXT", 'X', false},
      {"only a lower-case first byte fits", u"Привет.txt", "_RIVET  TXT", 'p', false},
      {"only a blank first byte fits", u"Привет.txt", "_RIVET  TXT", ' ', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> bytes = deleted_file(c.long_name, c.alias, c.first_byte);
    file_entry_list list;
    init_file_entry_list(&list);
    fat_dir_entries_to_list(bytes.data(), bytes.size(), LIST_DELETED, &list);
    ASSERT_NE(list.next, &list);
    EXPECT_EQ(list.next->entry_flags & ENTRY_DELETED, u32{ENTRY_DELETED});
    EXPECT_EQ(list.next->name == local(c.long_name), c.kept) << list.next->name;
    if (!c.kept) {
      EXPECT_EQ(list.next->name[0], '_');
    }
    free_file_entry_list(&list);
  }
}

}  // namespace
