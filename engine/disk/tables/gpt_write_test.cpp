// The GPT writer on sparse memory disks: both copies, the protective and hybrid MBRs, GUIDs,
// names, the sectors written, and the lists that are refused without a write.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/base/crc32.h"
#include "engine/disk/tables/gpt_guid.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/gpt_types.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

constexpr u64 MiB = 1048576;
constexpr guid_bytes LINUX = guid_from_text("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
constexpr guid_bytes OWN = guid_from_text("01234567-89AB-CDEF-0123-456789ABCDEF");

// A disk of any size whose written bytes are kept per offset (unwritten bytes read as zeros).
struct SparseDisk {
  // Keyed by the offset of the write call, so a second write at the same offset replaces the
  // first. writes holds the offsets in call order, which lets a test check the sequence as well as
  // the places.
  std::map<u64, std::vector<u8>> written;
  std::vector<u64> writes;
  bool fail = false;
};
// The read and write callbacks get just the disk_record, so the bytes live in this one global.
// gpt_disk clears it, and so the contents belong to the disk made last.
SparseDisk sparse;

// A read that starts at or past the end returns 0. One that starts inside the disk reports the
// full count, with zeros wherever no write has put a byte.
int sparse_read(disk_record* disk, void* buffer, u32 count, u64 offset) {
  if (offset >= disk->disk_size) return 0;
  u8* out = static_cast<u8*>(buffer);
  std::memset(out, 0, count);
  // Each stored block is laid over the zeroed buffer where it meets the range asked for, so a read
  // may start or end in the middle of a block.
  for (const auto& [at, bytes] : sparse.written)
    for (u64 i = 0; i < bytes.size(); ++i)
      if (at + i >= offset && at + i < offset + count) out[at + i - offset] = bytes[i];
  return static_cast<int>(count);
}
int sparse_write(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  // A refused write leaves no trace in written or writes, so an empty writes means no write
  // succeeded.
  if (sparse.fail || offset + count > disk->disk_size) return -1;
  const u8* in = static_cast<const u8*>(buffer);
  sparse.written[offset].assign(in, in + count);
  sparse.writes.push_back(offset);
  return static_cast<int>(count);
}

// Makes an empty disk of the given byte size and swaps in the sparse callbacks. The fail flag is
// reset here too, so a test has to set it after this call.
disk_record* gpt_disk(u64 size, u32 sector_size = 512) {
  sparse = {};
  disk_record* disk = kvtest::make_memory_disk({}, sector_size, size);
  disk->read_at = sparse_read;
  disk->write_at = sparse_write;
  disk->scheme = &scheme_gpt;
  return disk;
}

std::vector<u8> bytes_at(disk_record* disk, u64 offset, u32 count) {
  std::vector<u8> out(count);
  sparse_read(disk, out.data(), count, offset);
  return out;
}

// The defaults describe an ordinary Linux partition, so a test names just the fields it is about.
// An all-zero unique GUID stands for a found partition, for which the writer makes a new one.
struct Part {
  u64 offset, size;
  u32 order;
  guid_bytes type = LINUX;
  u32 type_i386 = 0x83;
  int status = STATUS_PRIMARY;
  const partition_scheme* scheme = &scheme_gpt;
  guid_bytes unique{};
  const char* name = "";
};

partition_list* make_list(const std::vector<Part>& parts) {
  partition_list* list = nullptr;
  for (const Part& part : parts) {
    partition_record* p = create_partition_record(part.scheme);
    p->part_offset = part.offset;
    p->part_size = part.size;
    p->order = part.order;
    p->status = part.status;
    p->type_i386 = part.type_i386;
    std::memcpy(p->type_guid, part.type.data(), 16);
    std::memcpy(p->unique_guid, part.unique.data(), 16);
    std::strncpy(p->partition_name, part.name, sizeof p->partition_name - 1);
    int listed;
    list = partition_list_insert(list, p, 1, &listed);
  }
  return list;
}

// Frees the list on every way out of a test, including the early return of a failed ASSERT.
struct ListGuard {
  partition_list* list;
  ~ListGuard() { partition_list_free(list); }
};

// A constant fill makes the fresh GUIDs predictable apart from the bits the version and variant
// rules fix.
void fixed_random(u8* bytes, unsigned count) { std::memset(bytes, 0xAB, count); }

TEST(GptWrite, BothCopiesAndTheProtectiveMbr) {
  kvtest::DiskGuard disk(gpt_disk(1000000 * 512));
  ListGuard list{make_list({{MiB, 100 * MiB, 1, LINUX, 0x83, STATUS_PRIMARY, &scheme_gpt, OWN, "root"},
                            {101 * MiB, 50 * MiB, 2}})};
  set_guid_random_source(fixed_random);
  ASSERT_EQ(write_table_gpt(disk, list.list, 0, 0), 0);
  set_guid_random_source(nullptr);
  // 1000000 sectors end at LBA 999999, which takes the backup header. The 16384-byte array fills
  // 32 sectors, so its backup starts at 999999 - 32 = 999967. In both copies the array goes out
  // before its header, and the MBR comes last.
  EXPECT_EQ(sparse.writes, (std::vector<u64>{2 * 512, 512, 999967 * 512ull, 999999 * 512ull, 0}));
  const std::vector<u8> primary = bytes_at(disk, 512, 512);
  EXPECT_EQ(std::memcmp(primary.data(), "EFI PART", 8), 0);
  EXPECT_EQ(le64(&primary[GPT_HDR_LBA_ALT]), 999999u);
  // LBA 0 is the MBR, 1 the header and 2 to 33 the array, which leaves 34 as the first usable
  // sector. The last is 999966, just before the backup array.
  EXPECT_EQ(le64(&primary[GPT_HDR_LBA_START]), 34u);
  EXPECT_EQ(le64(&primary[GPT_HDR_LBA_END]), 999966u);
  const std::vector<u8> backup = bytes_at(disk, 999999 * 512ull, 512);
  EXPECT_EQ(le64(&backup[GPT_HDR_LBA_SELF]), 999999u);
  EXPECT_EQ(le64(&backup[GPT_HDR_LBA_TABLE]), 999967u);
  EXPECT_EQ(bytes_at(disk, 999967 * 512ull, 16384), bytes_at(disk, 1024, 16384));
  // The disk GUID and a found partition's GUID are fresh version-4 GUIDs; a read one stays.
  const std::vector<u8> entries = bytes_at(disk, 1024, 256);
  // An entry is 128 bytes with its unique GUID at bytes 16 to 31, so the second entry's GUID
  // starts at 128 + 16.
  EXPECT_EQ(std::vector<u8>(entries.begin() + 16, entries.begin() + 32), std::vector<u8>(OWN.begin(), OWN.end()));
  // Byte 7 carries the version in its high half, so 0xAB becomes 0x4B. Byte 8 must start with the
  // bits 10, which 0xAB already does, so it stays.
  EXPECT_EQ(entries[128 + 16 + 7], 0x4B);
  EXPECT_EQ(entries[128 + 16 + 8], 0xAB);
  EXPECT_EQ(primary[GPT_HDR_DISK_GUID + 7], 0x4B);
  const std::vector<u8> mbr = bytes_at(disk, 0, 512);
  const u8* mbr_entry = pc_entry(mbr.data(), 0);
  EXPECT_EQ(mbr_entry[PC_ENT_TYPE], 0xEE);
  EXPECT_EQ(le32(mbr_entry + PC_ENT_FIRST), 1u);
  // The protective entry starts at LBA 1, so it counts all sectors but the first: 1000000 - 1.
  EXPECT_EQ(le32(mbr_entry + PC_ENT_COUNT), 999999u);

  disk->scheme = &scheme_gpt;
  // Reading the disk back shows that the reader accepts what was written and finds the same spans
  // and name.
  partition_list* read = read_table_gpt(disk, 0, 0);
  std::vector<std::pair<u64, u64>> spans;
  for (const partition_record* p : kvtest::partitions_of(read)) spans.emplace_back(p->part_offset, p->part_size);
  EXPECT_EQ(spans, (std::vector<std::pair<u64, u64>>{{MiB, 100 * MiB}, {101 * MiB, 50 * MiB}}));
  EXPECT_STREQ(kvtest::partitions_of(read)[0]->partition_name, "root");
  partition_list_free(read);
}

TEST(GptWrite, HybridMbrForHfsBesideNtfs) {
  kvtest::DiskGuard disk(gpt_disk(4096 * MiB));
  ListGuard list{make_list({{200 * MiB, 100 * MiB, 1, GPT_TYPE_MAC_HFS, 0xAF},
                            {1024 * MiB, 100 * MiB, 2, GPT_TYPE_MS_DATA, 0x07}})};
  ASSERT_EQ(write_table_gpt(disk, list.list, 0, 0), 0);
  const std::vector<u8> mbr = bytes_at(disk, 0, 512);
  EXPECT_EQ(pc_entry(mbr.data(), 0)[PC_ENT_TYPE], 0xEE);
  // The protective entry ends just before the HFS partition: 200 MiB is sector 409600, so it
  // covers LBA 1 to 409599. The NTFS partition then lands in the last slot and leaves slot 2
  // empty.
  EXPECT_EQ(le32(pc_entry(mbr.data(), 0) + PC_ENT_COUNT), 200 * MiB / 512 - 1);
  EXPECT_EQ(pc_entry(mbr.data(), 1)[PC_ENT_TYPE], 0xAF);
  EXPECT_EQ(le32(pc_entry(mbr.data(), 1) + PC_ENT_FIRST), 200 * MiB / 512);
  EXPECT_EQ(pc_entry(mbr.data(), 2)[PC_ENT_TYPE], 0);
  EXPECT_EQ(pc_entry(mbr.data(), 3)[PC_ENT_TYPE], 0x07);
}

TEST(GptWrite, NamesSimulationLargeDisksAndLargeSectors) {
  u8 name[72];
  std::memset(name, 0x77, sizeof name);
  text_to_gpt_name("abcdefghijklmnopqrstuvwxyz0123456789XYZ", name);
  // 26 letters and 10 digits make 36 units, so the last one, at byte 70, is '9' and XYZ is
  // dropped.
  EXPECT_EQ(le16(name + 70), '9');  // cut to 36 units, no terminating unit
  std::memset(name, 0x77, sizeof name);
  text_to_gpt_name("ab", name);
  EXPECT_EQ(le16(name + 4), 0);
  EXPECT_EQ(name[6], 0x77);  // the rest is left as it was

  {
    kvtest::DiskGuard disk(gpt_disk(1000000 * 512));
    ListGuard list{make_list({{MiB, MiB, 1}})};
    // With the third argument set the list is checked and reported as good, but no sector is
    // written.
    EXPECT_EQ(write_table_gpt(disk, list.list, 1, 0), 0);
    EXPECT_TRUE(sparse.writes.empty());
  }
  {
    // Over 2^32 sectors the protective entry's count is capped.
    kvtest::DiskGuard disk(gpt_disk(3 * (u64{1} << 40)));
    ListGuard list{make_list({{MiB, MiB, 1}})};
    ASSERT_EQ(write_table_gpt(disk, list.list, 0, 0), 0);
    EXPECT_EQ(le32(pc_entry(bytes_at(disk, 0, 512).data(), 0) + PC_ENT_COUNT), 0xFFFFFFFFu);
  }
  {
    kvtest::DiskGuard disk(gpt_disk(64 * MiB, 4096));
    // With 4096-byte sectors the array needs 4 sectors instead of 32, so it fills LBA 2 to 5 and
    // the backup copy takes the last 5 sectors.
    ListGuard list{make_list({{24576, MiB, 1}})};  // LBA 6, the first usable one
    ASSERT_EQ(write_table_gpt(disk, list.list, 0, 0), 0);
    EXPECT_EQ(le64(bytes_at(disk, 4096, 4096).data() + GPT_HDR_LBA_START), 6u);
    EXPECT_EQ(std::set<u64>(sparse.writes.begin(), sparse.writes.end()),
              (std::set<u64>{0, 4096, 8192, 64 * MiB - 5 * 4096, 64 * MiB - 4096}));
  }
}

// Each list breaks a rule of the writer, and the refusal must come before the first write, so that
// a bad list leaves the old tables whole.
TEST(GptWrite, RefusedListsWriteNothing) {
  const u64 disk_size = 1000000 * 512;
  struct Case {
    const char* name;
    std::vector<Part> parts;
  } cases[] = {
      {"removed partition", {{MiB, MiB, 1}, {3 * MiB, MiB, 2, LINUX, 0x83, STATUS_REMOVED}}},
      {"zero type GUID", {{MiB, MiB, 1, zero_guid}}},
      {"below the first usable sector", {{33 * 512, MiB, 1}}},
      {"at the disk's end", {{disk_size, MiB, 1}}},
      {"into the backup array", {{MiB, disk_size - MiB - 32 * 512, 1}}},
      {"overlapping", {{MiB, 2 * MiB, 1}, {2 * MiB, MiB, 2}}},
      {"repeated entry number", {{MiB, MiB, 1}, {3 * MiB, MiB, 1}}},
      {"entry number 0", {{MiB, MiB, 0}}},
      {"entry number 129", {{MiB, MiB, 129}}},
      {"another scheme's partition", {{MiB, MiB, 1, LINUX, 0x83, STATUS_PRIMARY, &scheme_i386}}},
      {"not whole sectors", {{MiB, MiB - 1, 1}}},
  };
  kvtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::DiskGuard disk(gpt_disk(disk_size));
    ListGuard list{make_list(c.parts)};
    EXPECT_EQ(write_table_gpt(disk, list.list, 0, 0), 1);
    EXPECT_TRUE(sparse.writes.empty());
  }
  kvtest::DiskGuard disk(gpt_disk(disk_size));
  EXPECT_EQ(write_table_gpt(disk, nullptr, 0, 0), 1);
  // The disk has 32 sectors, while an MBR, two headers and two arrays of 32 sectors need 67.
  kvtest::DiskGuard tiny(gpt_disk(16384));  // smaller than the two tables: nothing wraps
  ListGuard list{make_list({{MiB, MiB, 1}})};
  EXPECT_EQ(write_table_gpt(tiny, list.list, 0, 0), 1);
  EXPECT_TRUE(sparse.writes.empty());
  kvtest::DiskGuard failing(gpt_disk(disk_size));
  // The list is a valid one for this disk, so the error result comes from the failing write.
  sparse.fail = true;
  EXPECT_EQ(write_table_gpt(failing, list.list, 0, 0), 1);
}

}  // namespace
