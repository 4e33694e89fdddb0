/*
 * Checks the GUID partition table reader against small disk images built in memory, along with the
 * helpers for checksums, GUIDs, names, numbering and partition checks. The table tests build an
 * image, in some cases damage bytes of it, wrap it in a guarded disk, call read_table_gpt or
 * read_gpt_at, and then look at the returned list, the text buffer or the log. The text buffer is
 * shared state, so the tests that compare its exact contents or its beginning reset it just before
 * the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

using kvtest::Bytes;
using kvtest::GptEntry;
using kvtest::GptLayout;

constexpr u64 SECTORS = 4096;  // 2 MiB of 512-byte sectors
const guid_bytes LINUX_DATA = guid_from_text("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
const guid_bytes UNIQUE_A = guid_from_text("11111111-2222-3333-4444-555566667777");

// Sectors 40 to 1063 and 1064 to 2047 touch without overlapping, since the last LBA of an entry is
// inclusive. The second entry has an all-zero unique GUID and a type that gpt_type_name does not
// know; neither may keep it out of the list.
std::vector<GptEntry> two_entries() {
  return {{GPT_TYPE_MS_DATA, UNIQUE_A, 40, 1063, "data"}, {LINUX_DATA, guid_bytes{}, 1064, 2047, "linux"}};
}

TEST(GptCrc32, MatchesTheStandardCheckValue) {
  EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
  // crc32_update works on the raw register: the caller supplies the all-ones start value and
  // inverts the result at the end. Two pieces must give the same value as one pass over the nine
  // digits.
  EXPECT_EQ(~crc32_update(crc32_update(0xFFFFFFFFu, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(GptGuid, TextFormEncodesFirstThreeFieldsLittleEndian) {
  // In EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 the first field is stored as A2 A0 D0 EB, the second
  // as E5 B9 and the third as 33 44, while the last eight bytes keep the order of the text.
  const guid_bytes expected = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  EXPECT_EQ(GPT_TYPE_MS_DATA, expected);
  guid_bytes swapped = GPT_TYPE_MS_DATA;
  guid_swap_fields(swapped.data());
  EXPECT_EQ(swapped[0], 0xEB);
  EXPECT_EQ(swapped[5], 0xE5);
  guid_bytes low = zero_guid;
  low[3] = 1;
  EXPECT_EQ(guid_compare(zero_guid.data(), low.data()), -1);
  EXPECT_EQ(guid_compare(low.data(), zero_guid.data()), 1);
  EXPECT_STREQ(gpt_type_name(GPT_TYPE_MAC_HFS.data()), "Mac HFS");
  EXPECT_EQ(gpt_type_name(LINUX_DATA.data()), nullptr);
}

TEST(GptRead, PrimaryTableGivesPartitionsWithGuidsNamesAndOrders) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(kvtest::make_gpt_image({SECTORS}, two_entries())));
  partition_list* list = read_table_gpt(disk, 0, 0);
  auto parts = kvtest::partitions_of(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->part_offset, 40u * 512);
  // LBA 40 to 1063 inclusive is 1063 - 40 + 1 = 1024 sectors.
  EXPECT_EQ(parts[0]->part_size, 1024u * 512);
  EXPECT_EQ(parts[0]->order, 1u);
  EXPECT_EQ(parts[0]->status, STATUS_PRIMARY);
  EXPECT_EQ(parts[0]->scheme, &scheme_gpt);
  EXPECT_TRUE(guid_equal(parts[0]->unique_guid, UNIQUE_A));
  EXPECT_TRUE(guid_equal(parts[0]->type_guid, GPT_TYPE_MS_DATA));
  EXPECT_STREQ(parts[0]->partition_name, "data");
  EXPECT_STREQ(parts[1]->partition_name, "linux");
  EXPECT_EQ(parts[1]->order, 2u);
  EXPECT_EQ(kvtest::text_buffer_text().find("Trying alternate GPT"), std::string::npos);
  partition_list_free(list);
}

TEST(GptRead, BadPrimaryChecksumFallsBackToTheBackup) {
  Bytes image = kvtest::make_gpt_image({SECTORS}, two_entries());
  // The backup LBA 4095 is FFF in hex, so flipping its lowest bit turns it into 4094. The backup
  // header at the end of the image stays intact for the reader to fall back on.
  image[512 + GPT_HDR_LBA_ALT] ^= 1;  // a header byte changes, its CRC does not
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  kvtest::LogCapture log;
  partition_list* list = read_table_gpt(disk, 0, 0);
  EXPECT_EQ(kvtest::partitions_of(list).size(), 2u);
  const std::string text = kvtest::text_buffer_text();
  EXPECT_NE(text.find("Bad GPT partition, invalid header checksum.\nTrying alternate GPT\n"), std::string::npos);
  EXPECT_NE(log.text().find("Trying alternate GPT"), std::string::npos);
  partition_list_free(list);
}

TEST(GptRead, VerboseHeaderLogExpectsTheBackupAtTheLastLba) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(kvtest::make_gpt_image({SECTORS}, two_entries())));
  kvtest::LogCapture log;
  partition_list_free(read_table_gpt(disk, 1, 0));
  EXPECT_NE(log.text().find("hdr_lba_alt=4095 (expected 4095)\n"), std::string::npos);
}

// Each case breaks one rule of the primary header (fixing its CRC afterwards, except where
// the CRC itself is the point) and expects that rule's message.
struct HeaderCase {
  const char* name;
  std::function<void(u8* header)> damage;
  // False also for the two size cases, which shows that the size is judged before the checksum:
  // the stale CRC would otherwise be reported first.
  bool fix_crc;
  const char* message;
};

TEST(GptRead, EachHeaderRuleRejectsWithItsMessage) {
  // Some values sit right at a limit: 91 is one below GPT_HDR_MIN_SIZE and 513 is one above the
  // 512-byte sector. An end LBA equal to the start is rejected too, and 132 is not a multiple of
  // 8. An array of 16,384 bytes takes 32 sectors, so from LBA 3 it would run through LBA 34.
  const HeaderCase cases[] = {
      {"signature", [](u8* h) { h[0] = 'X'; }, true, "Bad GPT partition, invalid signature.\n"},
      {"small header", [](u8* h) { put_le32(h + GPT_HDR_SIZE, 91); }, false, "GPT: invalid header size.\n"},
      {"large header", [](u8* h) { put_le32(h + GPT_HDR_SIZE, 513); }, false, "GPT: invalid header size.\n"},
      {"crc", [](u8* h) { h[GPT_HDR_DISK_GUID] ^= 0xFF; }, false, "Bad GPT partition, invalid header checksum.\n"},
      {"self", [](u8* h) { put_le64(h + GPT_HDR_LBA_SELF, 2); }, true,
       "Bad GPT partition, invalid LBA self location.\n"},
      {"start/end", [](u8* h) { put_le64(h + GPT_HDR_LBA_END, le64(h + GPT_HDR_LBA_START)); }, true,
       "Bad GPT partition, invalid LBA start/end location.\n"},
      {"no entries", [](u8* h) { put_le32(h + GPT_HDR_ENTRIES, 0); }, true,
       "GPT: invalid number (0) of partition entries.\n"},
      {"too many entries", [](u8* h) { put_le32(h + GPT_HDR_ENTRIES, 4097); }, true,
       "GPT: invalid number (4097) of partition entries.\n"},
      {"entry size", [](u8* h) { put_le32(h + GPT_HDR_ENTRY_SIZE, 132); }, true,
       "GPT: invalid partition entry size.\n"},
      {"array too small", [](u8* h) { put_le32(h + GPT_HDR_ENTRIES, 64); }, true,
       "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n"},
      {"array over header", [](u8* h) { put_le64(h + GPT_HDR_LBA_TABLE, 1); }, true,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
       "Header and end before the FirstUsableLBA.\n"},
      {"array past first usable", [](u8* h) { put_le64(h + GPT_HDR_LBA_TABLE, 3); }, true,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
       "Header and end before the FirstUsableLBA.\n"},
      {"array crc", [](u8* h) { put_le32(h + GPT_HDR_TABLE_CRC, 0); }, true,
       "Bad GPT partition entries, invalid checksum.\n"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = kvtest::make_gpt_image({SECTORS}, two_entries());
    c.damage(image.data() + 512);
    // Recomputed so that the reader gets past the checksum and reaches the rule under test; a
    // later rule would otherwise be hidden behind the checksum message.
    if (c.fix_crc) kvtest::fix_gpt_header_crc(image, 512, 1);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
    text_buffer_reset();
    // read_gpt_at looks at the header at LBA 1 only. read_table_gpt would go on to the intact
    // backup and return its partitions, hiding the rejection.
    EXPECT_EQ(read_gpt_at(disk, 0, 0, 1), nullptr);
    EXPECT_EQ(kvtest::text_buffer_text(), c.message);
  }
}

TEST(GptRead, RevisionAndReservedFieldOnlyWarn) {
  Bytes image = kvtest::make_gpt_image({SECTORS}, two_entries());
  put_le32(image.data() + 512 + GPT_HDR_REVISION, 0x00020000);
  put_le32(image.data() + 512 + GPT_HDR_RESERVED, 7);
  // The header checksum covers both fields, so without this the table would be rejected instead of
  // only drawing warnings.
  kvtest::fix_gpt_header_crc(image, 512, 1);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  text_buffer_reset();
  partition_list* list = read_gpt_at(disk, 0, 0, 1);
  EXPECT_EQ(kvtest::partitions_of(list).size(), 2u);
  const std::string text = kvtest::text_buffer_text();
  EXPECT_EQ(text.find("GPT: Warning - not revision 1.0\nGPT: Warning - __reserved!=0\n"), 0u);
  partition_list_free(list);
}

TEST(GptRead, UnusableEntriesAreSkippedAndOneSectorIsKept) {
  std::vector<GptEntry> entries = {
      {LINUX_DATA, UNIQUE_A, 100, 100, "one sector"},        // first == last: the last LBA is inclusive
      {LINUX_DATA, UNIQUE_A, 300, 200, "inverted"},          // first > last
      {zero_guid, UNIQUE_A, 400, 500, "unused"},             // zero type
      {LINUX_DATA, UNIQUE_A, 3000, SECTORS, "past end"},     // last LBA beyond the disk
      {LINUX_DATA, UNIQUE_A, ~0ull - 8, ~0ull, "wraps"},     // byte offsets would overflow
      {LINUX_DATA, UNIQUE_A, 600, 700, "kept"},
  };
  kvtest::DiskGuard disk(kvtest::make_memory_disk(kvtest::make_gpt_image({SECTORS}, entries)));
  partition_list* list = read_table_gpt(disk, 0, 0);
  auto parts = kvtest::partitions_of(list);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_STREQ(parts[0]->partition_name, "one sector");
  EXPECT_EQ(parts[0]->order, 1u);
  EXPECT_EQ(parts[0]->part_offset, 100u * 512);
  EXPECT_EQ(parts[0]->part_size, 512u);
  EXPECT_STREQ(parts[1]->partition_name, "kept");
  // The order is the slot in the entry array plus one, not the position among the partitions kept:
  // this one sits in the sixth slot, and the four skipped entries leave a gap in the numbering.
  EXPECT_EQ(parts[1]->order, 6u);
  const std::string text = kvtest::text_buffer_text();
  EXPECT_NE(text.find("GPT: partition 4 (LBA 3000-4096) lies beyond the end of the disk, skipped.\n"),
            std::string::npos);
  // ~0ull - 8 is 18446744073709551607. Multiplied by 512 it would wrap round in 64 bits, so the
  // LBAs have to be judged before they become byte offsets.
  EXPECT_NE(text.find("GPT: partition 5 (LBA 18446744073709551607-18446744073709551615) lies beyond the end"),
            std::string::npos);
  partition_list_free(list);
}

// 4096-byte sectors, and 256-byte ones below the usual 512, which still hold a whole header.
TEST(GptRead, OtherSectorSizesPlaceEverythingBySectorSize) {
  // The minimum 16,384-byte entry array takes 4 sectors of 4096 bytes but 64 of 256 bytes, so LBA
  // 100 to 355 lies clear of both tables at either size.
  for (u32 sector_size : {4096u, 256u}) {
    SCOPED_TRACE(sector_size);
    GptLayout layout{1024, sector_size};
    kvtest::DiskGuard disk(kvtest::make_memory_disk(
        kvtest::make_gpt_image(layout, {{LINUX_DATA, UNIQUE_A, 100, 355, "big"}}), sector_size));
    partition_list* list = read_table_gpt(disk, 0, 0);
    auto parts = kvtest::partitions_of(list);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->part_offset, 100u * sector_size);
    EXPECT_EQ(parts[0]->part_size, 256u * sector_size);
    partition_list_free(list);
  }
}

TEST(GptRead, SectorTooSmallForAHeaderIsRefusedWithoutReadingPastIt) {
  // The header size field lies beyond an 8-byte sector: it is read from the zeroed rest of the
  // 512-byte buffer, never from past the sector's own bytes.
  Bytes tiny(4096);
  // LBA 1 starts at byte 8 with this sector size. The signature fills that whole sector, and the
  // size field at header offset 12 falls at byte 20, inside LBA 2.
  std::memcpy(&tiny[8], "EFI PART", 8);
  put_le32(&tiny[8 + GPT_HDR_SIZE], GPT_HDR_MIN_SIZE);
  kvtest::DiskGuard small(kvtest::make_memory_disk(tiny, 8));
  EXPECT_EQ(read_table_gpt(small, 0, 0), nullptr);
  EXPECT_NE(kvtest::text_buffer_text().find("GPT: invalid header size.\n"), std::string::npos);
}

TEST(GptName, UnitsAboveOneByteBecomeQuestionMarks) {
  u8 name[72] = {};
  put_le16(name + 0, 'E');
  put_le16(name + 2, 'F');
  put_le16(name + 4, 'I');
  // 0x00E9 still fits in one byte and is passed through as E9; 0x4E2D does not and becomes '?'.
  put_le16(name + 6, 0x00E9);
  put_le16(name + 8, 0x4E2D);
  char text[80];
  std::memset(text, 'x', sizeof text);
  gpt_name_to_text(name, text);
  EXPECT_STREQ(text, "EFI\xE9?");
  // A full field has no 0 unit to stop at: the conversion has to end after 36 units and add the
  // terminator itself, so the output buffer needs 37 bytes.
  for (int i = 0; i < 36; ++i) put_le16(name + 2 * i, 'a');
  gpt_name_to_text(name, text);
  EXPECT_EQ(std::strlen(text), 36u);
}

TEST(GptScheme, NumberingTypeNamesAndStatusSteps) {
  partition_list* list = nullptr;
  // The insertion sorts by offset, giving 1024, 4096, 8192, and the numbers must follow that order
  // rather than the order of insertion.
  const u64 offsets[] = {4096, 1024, 8192};
  for (u64 offset : offsets) {
    partition_record* p = create_partition_record(&scheme_gpt);
    p->part_offset = offset;
    p->part_size = offset == 8192 ? 0 : 512;
    copy_guid(GPT_TYPE_MS_DATA.data(), p->type_guid);
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  number_partitions_gpt(nullptr, list);
  auto parts = kvtest::partitions_of(list);
  EXPECT_EQ(parts[0]->order, 1u);
  EXPECT_EQ(parts[1]->order, 2u);
  EXPECT_EQ(parts[2]->order, ORDER_NONE);  // empty partitions keep theirs
  EXPECT_STREQ(scheme_gpt.type_name(parts[0]), "MS Data");
  EXPECT_EQ(scheme_gpt.is_type_known(parts[0]), 1);
  partition_record* removed = parts[0];
  removed->status = STATUS_REMOVED;
  scheme_gpt.next_status(nullptr, removed);
  EXPECT_EQ(removed->status, STATUS_PRIMARY);
  scheme_gpt.next_status(nullptr, removed);
  EXPECT_EQ(removed->status, STATUS_REMOVED);
  partition_list_free(list);
}

TEST(GptCheck, DataPartitionWithNothingRecognisablePasses) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(Bytes(1 << 20)));
  partition_record* p = create_partition_record(&scheme_gpt);
  p->part_offset = 65536;
  p->part_size = 65536;
  copy_guid(GPT_TYPE_MS_DATA.data(), p->type_guid);
  // An MS Data partition is accepted even when nothing is found on the zeroed disk, whereas the
  // Linux LVM type calls for a specific structure and fails with a message when it is absent.
  EXPECT_EQ(check_part_gpt(disk, 0, p, 0), 0);
  copy_guid(GPT_TYPE_LINUX_LVM.data(), p->type_guid);
  text_buffer_reset();
  EXPECT_NE(check_part_gpt(disk, 0, p, 0), 0);
  EXPECT_NE(kvtest::text_buffer_text().find("No LVM or LVM2 structure\n"), std::string::npos);
  engine_free(p);
}

}  // namespace
