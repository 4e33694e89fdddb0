// The PC table writer, boot code and clearing on memory disks: entries, EBR placement, exactly
// the sectors written, and the lists that are refused without a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_boot_code.h"
#include "engine/disk/tables/pc_table.h"
#include "engine/disk/tables/table_notice.h"
#include "engine/disk/tables/table_test_support.h"
#include "engine/fs/search/search_jobs.h"
#include "testing/support/memory_disk.h"

namespace {

// S, T and C are a sector, a track and a cylinder in bytes, for 63 sectors per track and 255
// heads. One cylinder is 16065 sectors, and the expected CHS bytes below rest on this geometry.
constexpr u64 S = 512;
constexpr u64 T = 63 * S;
constexpr u64 C = 255 * T;
constexpr u64 MiB = 1048576;
constexpr int R = STATUS_REMOVED, P = STATUS_PRIMARY, B = STATUS_PRIMARY_BOOT, L = STATUS_LOGICAL,
              E = STATUS_EXT;

// The defaults suit an ordinary Linux partition, so a case spells out a type or a scheme just
// where it matters.
struct Part {
  u64 offset;
  u64 size;
  int status;
  u32 order;
  u32 type = 0x83;
  const partition_scheme* scheme = &scheme_i386;
};

// The list in the order given (not sorted), as a module could hand it over.
partition_list* make_list(const std::vector<Part>& parts) {
  partition_list* head = nullptr;
  partition_list* tail = nullptr;
  for (const Part& part : parts) {
    partition_record* p = create_partition_record(part.scheme);
    p->part_offset = part.offset;
    p->part_size = part.size;
    p->status = part.status;
    p->order = part.order;
    p->type_i386 = part.type;
    partition_list* node = new_partition_node(p);
    node->prev = tail;
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
  }
  return head;
}

// Frees the list when the scope ends, also when a failed ASSERT leaves the test early.
struct ListGuard {
  partition_list* list;
  ~ListGuard() { partition_list_free(list); }
};

disk_record* pc_disk(u64 size, u32 sector_size = 512) {
  disk_record* disk = kvtest::make_memory_disk({}, sector_size, size);
  disk->scheme = &scheme_i386;
  return disk;
}

// A set drops the order and repetition of writes: it shows which sectors were touched, not how
// often.
std::set<u64> written_offsets(disk_record* disk) {
  std::set<u64> out;
  for (const auto& write : kvtest::memory_disk_state(disk).writes) out.insert(write.first);
  return out;
}

// Points into the disk's own bytes, so the pointer must not be used after the disk is gone.
const u8* sector_at(disk_record* disk, u64 offset) { return kvtest::memory_disk_state(disk).bytes.data() + offset; }
const u8* entry_at(disk_record* disk, u64 sector, int index) { return pc_entry(sector_at(disk, sector), index); }

// In the first case the start is LBA 16065 + 63 = 16128, 0x3F00, stored as 00 3F 00 00. The count
// is 32130 - 63 = 32067, 0x7D43, and the end is head 254, sector 63 of cylinder 2. In the last
// case LBA 2048 is head 32, sector 33, and a count of 2^32 is capped to all ones.
TEST(PcTableWrite, EntryEncodingWithChsAndCaps) {
  kvtest::DiskGuard disk(pc_disk(3000 * C));
  struct Case {
    const char* name;
    u64 offset, size;
    int status;
    std::vector<u8> expected;
  } cases[] = {
      {"cylinder 1 head 1 to the end of cylinder 2", C + T, 2 * C - T, B,
       {0x80, 1, 1, 1, 0x83, 254, 63, 2, 0x00, 0x3F, 0, 0, 0x43, 0x7D, 0, 0}},
      {"cylinder 1000: high bits in the sector byte", 1000 * C, C, P,
       {0, 0, 0xC1, 0xE8, 0x83, 254, 0xFF, 0xE8, 0xE8, 0x21, 0xF5, 0, 0xC1, 0x3E, 0, 0}},
      {"beyond cylinder 1023", 2000 * C, C, P,
       {0, 254, 0xFF, 0xFF, 0x83, 254, 0xFF, 0xFF, 0xD0, 0x43, 0xEA, 0x01, 0xC1, 0x3E, 0, 0}},
      {"more than 2^32 - 1 sectors", MiB, (u64{1} << 32) * S, P,
       {0, 32, 33, 0, 0x83, 254, 0xFF, 0xFF, 0x00, 0x08, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListGuard list{make_list({{c.offset, c.size, c.status, 1}})};
    u8 entry[16];
    // Called directly, without the planning that would refuse the last case for its length and for
    // running past the disk's end.
    encode_entry_i386(list.list->part, disk, 0, entry);
    EXPECT_EQ(std::vector<u8>(entry, entry + 16), c.expected);
  }
}

TEST(PcTableWrite, ExtendedAtOrderTwoWithTwoLogicals) {
  // L6 starts at head 1 sector 1 of cylinder 6: its EBR goes to head 0 sector 1 of it.
  kvtest::DiskGuard disk(pc_disk(100 * C));
  ListGuard list{make_list({{T, C - T, B, 1, 0x0C},
                            {2 * C, 8 * C, E, 2, 0x05},
                            {2 * C + T, 2 * C - T, L, 5, 0x07},
                            {6 * C + T, 2 * C - T, L, 6, 0x83}})};
  ASSERT_EQ(write_table_i386(disk, list.list, 0, 0), 0);
  // Exactly three table sectors: the MBR and one EBR for each logical. A stray write elsewhere
  // would make the sets differ.
  EXPECT_EQ(written_offsets(disk), (std::set<u64>{0, 2 * C, 6 * C}));
  EXPECT_EQ(entry_at(disk, 0, 0)[PC_ENT_TYPE], 0x0C);
  EXPECT_EQ(entry_at(disk, 0, 0)[PC_ENT_BOOT], 0x80);
  EXPECT_EQ(entry_at(disk, 0, 1)[PC_ENT_TYPE], 0x05);
  EXPECT_EQ(le32(entry_at(disk, 0, 1) + PC_ENT_FIRST), 2 * C / S);
  EXPECT_EQ(entry_at(disk, 0, 2)[PC_ENT_TYPE], 0);
  // The first EBR: L5 relative to itself, the link relative to the extended partition's start.
  EXPECT_EQ(le32(entry_at(disk, 2 * C, 0) + PC_ENT_FIRST), T / S);
  EXPECT_EQ(entry_at(disk, 2 * C, 1)[PC_ENT_TYPE], 0x05);
  // The second EBR is at cylinder 6 and the extended partition at 2, so the link starts at 4
  // cylinders, 64260 sectors.
  EXPECT_EQ(le32(entry_at(disk, 2 * C, 1) + PC_ENT_FIRST), 4 * C / S);
  EXPECT_EQ(le32(entry_at(disk, 2 * C, 1) + PC_ENT_COUNT), (2 * C) / S);
  EXPECT_EQ(le32(entry_at(disk, 6 * C, 0) + PC_ENT_FIRST), T / S);
  // An empty second entry marks the end of the chain.
  EXPECT_EQ(entry_at(disk, 6 * C, 1)[PC_ENT_TYPE], 0);
  EXPECT_TRUE(pc_has_endmark(sector_at(disk, 6 * C)));
  // Read back, the table lists the same partitions.
  partition_list* read = read_table_i386(disk, 0, 0);
  std::vector<std::pair<u64, u64>> spans;
  // The extended partition is left out, so the spans compare just the three partitions that hold
  // data.
  for (const partition_record* p : kvtest::partitions_of(read))
    if (!pc_is_extended_type(p->type_i386)) spans.emplace_back(p->part_offset, p->part_size);
  partition_list_free(read);
  EXPECT_EQ(spans, (std::vector<std::pair<u64, u64>>{{T, C - T}, {2 * C + T, 2 * C - T}, {6 * C + T, 2 * C - T}}));
}

// The back-to-back case shows the EBR search running out of room: L6 starts at LBA 32130, so the
// nearest sector before it is 32129. The starts of that track and of the one before also lie in
// L5, which ends at 32130, so 32129 is chosen and then refused.
TEST(PcTableWrite, RefusedListsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
  } cases[] = {
      {"removed partition", {{C, C, P, 1}, {3 * C, C, R, ORDER_NONE}}},
      {"all removed, unnumbered", {{C, C, R, ORDER_NONE}, {3 * C, C, R, ORDER_NONE}}},
      {"order 0", {{C, C, P, 0}}},
      {"order 5 for a primary", {{C, C, P, 5}}},
      {"repeated order", {{C, C, P, 1}, {3 * C, C, P, 1}}},
      {"two bootable", {{C, C, B, 1}, {3 * C, C, B, 2}}},
      {"unsorted", {{3 * C, C, P, 1}, {C, C, P, 2}}},
      {"overlapping", {{C, 3 * C, P, 1}, {2 * C, C, P, 2}}},
      {"another scheme's partition", {{C, C, P, 1, 0x83, &scheme_gpt}}},
      {"no type", {{C, C, P, 1, 0}}},
      {"two extended", {{C, C, E, 1, 0x05}, {C + T, C - T, L, 5}, {3 * C, C, E, 2, 0x05}, {3 * C + T, C - T, L, 6}}},
      {"extended with another type", {{C, 2 * C, E, 1, 0x83}, {C + T, C - T, L, 5}}},
      {"logical without extended", {{C, C, P, 1}, {3 * C + T, C - T, L, 5}}},
      {"logical outside the extended", {{C, C, E, 1, 0x05}, {3 * C + T, C - T, L, 5}}},
      {"primary between logicals", {{C, 6 * C, E, 1, 0x05}, {C + T, C - T, L, 5}, {2 * C, C, P, 2}, {4 * C + T, C - T, L, 6}}},
      {"start past 2^32 sectors", {{(u64{1} << 32) * S, C, P, 1}}},
      {"extended at sector 0: its EBR over the MBR", {{0, 4 * C, E, 1, 0x05}, {T, C - T, L, 5}}},
      {"EBR on a logical's first sector", {{C, 4 * C, E, 1, 0x05}, {C, C, L, 5}}},
      {"logicals back to back: EBR in the previous one", {{C, 4 * C, E, 1, 0x05}, {C + T, C - T, L, 5}, {2 * C, C, L, 6}}},
      {"partition starting at sector 0", {{0, C, P, 1}}},
      {"past the disk's end", {{C, 200 * C, P, 1}}},
      {"not whole sectors", {{C, C - 1, P, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh disk for each case, so a write in one cannot show up in the next.
    kvtest::DiskGuard disk(pc_disk(100 * C));
    ListGuard list{make_list(c.parts)};
    kvtest::LogCapture log;
    EXPECT_EQ(write_table_i386(disk, list.list, 0, 0), 1);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
    // The outer function reports a refused list as 2, where the table writer itself returns 1.
    EXPECT_EQ(write_found_table(disk, list.list), 2);
  }
  kvtest::DiskGuard disk(pc_disk(100 * C));
  kvtest::LogCapture log;
  EXPECT_EQ(write_table_i386(disk, nullptr, 0, 0), 1);
  // With no list at all the two differ: the table writer refuses it, while write_found_table
  // returns 0, and neither touches the disk.
  EXPECT_EQ(write_found_table(disk, nullptr), 0);
  EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
}

// Held outside the tests because the handler is a plain function and cannot capture a local. It
// has to be cleared before each case.
std::string notices;
void take_notice(const char* text, const char*) { notices += std::string(text) + "\n"; }

// What a PC table cannot say is refused with the reason shown: a partition past its 32-bit
// counts, and any table over the MBR that shields a GPT (which would leave two tables).
TEST(PcTableWrite, RefusesWhatAPcTableCannotSay) {
  constexpr u64 TiB = u64{1} << 40;
  struct Case {
    const char* name;
    bool protective;
    std::vector<Part> parts;
    const char* notice;
  } cases[] = {
      {"2^32 sectors long", false, {{MiB, (u64{1} << 32) * S, P, 1}},
       "Partition table not written: a partition of 2^32 sectors or more.\n"},
      {"a GPT's protective MBR in sector 0", true, {{MiB, MiB, P, 1}},
       "Partition table not written: sector 0 shields a GUID partition table, which a PC table would contradict.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::Bytes sector0(512, 0);
    if (c.protective) {
      kvtest::put_pc_entry(sector0, 0, 0, {0, static_cast<u8>(PC_TYPE_GPT_PROTECTIVE), 1, 0xFFFFFFFF, 1});
      kvtest::put_endmark(sector0, 0);
    }
    // At 3 TiB the disk has room for 2^32 sectors of 512 bytes, which are 2 TiB. On a smaller one
    // the list would be refused for passing the disk's end, and the notice would be another.
    kvtest::DiskGuard disk(kvtest::make_memory_disk(sector0, 512, 3 * TiB));
    disk->scheme = &scheme_i386;
    ListGuard list{make_list(c.parts)};
    kvtest::LogCapture log;
    notices.clear();
    set_table_notice_handler(take_notice);
    EXPECT_EQ(write_found_table(disk, list.list), 2);
    set_table_notice_handler(nullptr);
    // The whole text is compared, so a changed wording or a second notice fails the test.
    EXPECT_EQ(notices, c.notice);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

TEST(PcTableWrite, NewBootCodeOnlyWithoutAnEndMark) {
  kvtest::Bytes image(100 * C / 100, 0);
  std::fill(image.begin(), image.begin() + 446, 0x11);
  // This disk is made before the end mark goes into the image and the other one after it, so their
  // sectors 0 differ in the mark alone.
  kvtest::DiskGuard blank(kvtest::make_memory_disk(image, 512, 100 * C));
  blank->scheme = &scheme_i386;
  kvtest::put_endmark(image, 0);
  kvtest::DiskGuard marked(kvtest::make_memory_disk(image, 512, 100 * C));
  marked->scheme = &scheme_i386;
  ListGuard list{make_list({{C, C, P, 1}})};
  kvtest::LogCapture log;
  // Verbose is 1 here because the message about new boot code, looked for at the end, is logged
  // just from that level on.
  ASSERT_EQ(write_table_i386(blank, list.list, 0, 1), 0);
  ASSERT_EQ(write_table_i386(marked, list.list, 0, 0), 0);
  EXPECT_TRUE(std::equal(pc_boot_code, pc_boot_code + PC_BOOT_CODE_SIZE, sector_at(blank, 0)));
  // The boot code does not reach these six bytes. They were 0x11 before, so zeros prove that the
  // area was cleared ahead of the copy.
  EXPECT_EQ(std::vector<u8>(sector_at(blank, 440), sector_at(blank, 446)), std::vector<u8>(6, 0));
  EXPECT_EQ(std::vector<u8>(sector_at(marked, 0), sector_at(marked, 446)), std::vector<u8>(446, 0x11));
  EXPECT_NE(log.text().find("Store new MBR code\n"), std::string::npos);
}

// All three parts share one list, which the writer takes as const. The EBRs belong at cylinders 1,
// 3 and 5, each one track before its logical.
TEST(PcTableWrite, SimulationReadOnlyAndShortEbrWrites) {
  ListGuard list{make_list({{C, 6 * C, E, 1, 0x05}, {C + T, C - T, L, 5}, {3 * C + T, C - T, L, 6},
                            {5 * C + T, C - T, L, 7}})};
  kvtest::LogCapture log;
  {
    kvtest::DiskGuard disk(pc_disk(100 * C));
    // Verbose 2 also runs the logging of entries and sector differences, which must not write
    // anything either.
    EXPECT_EQ(write_table_i386(disk, list.list, 1, 2), 0);
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
  {
    kvtest::DiskGuard disk(pc_disk(100 * C));
    kvtest::memory_disk_state(disk).read_only = true;
    EXPECT_EQ(write_found_table(disk, list.list), 2);
  }
  {
    // The second EBR cannot be written: the result says so and the third is still written.
    kvtest::DiskGuard disk(pc_disk(100 * C));
    // Static, so that the lambda below needs no capture and can still become a plain function
    // pointer.
    static int (*memory_write)(disk_record*, const void*, u32, u64);
    // Saved before the replacement goes in; otherwise the lambda would call itself.
    memory_write = disk->write_at;
    disk->write_at = [](disk_record* d, const void* b, u32 n, u64 at) { return at == 3 * C ? -1 : memory_write(d, b, n, at); };
    EXPECT_NE(write_table_i386(disk, list.list, 0, 0), 0);
    // The sector at cylinder 3 is missing because its write was turned away before reaching the
    // disk. The one at 5 shows that the chain went on after the failure.
    EXPECT_EQ(written_offsets(disk), (std::set<u64>{0, C, 5 * C}));
  }
}

TEST(PcTableWrite, LargeSectorsKeepTheRestOfSectorZero) {
  constexpr u32 S4 = 4096;
  // The filler has no end mark, so boot code is stored as well. Everything from byte 512 on must
  // come through unchanged.
  kvtest::Bytes image(2 * S4, 0x5A);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, S4, 100 * C * 8));
  disk->scheme = &scheme_i386;
  ListGuard list{make_list({{MiB, 8 * MiB, P, 1}})};
  ASSERT_EQ(write_table_i386(disk, list.list, 0, 0), 0);
  const auto& writes = kvtest::memory_disk_state(disk).writes;
  ASSERT_EQ(writes.size(), 1u);
  // One write of the full 4096 bytes: the table is not written as a 512-byte piece.
  EXPECT_EQ(writes[0], (std::pair<std::uint64_t, std::uint32_t>{0, S4}));
  EXPECT_EQ(std::vector<u8>(sector_at(disk, 512), sector_at(disk, S4)), std::vector<u8>(S4 - 512, 0x5A));
  // Entries count in the disk's own sectors, so 1 MiB becomes 256 here rather than 2048.
  EXPECT_EQ(le32(entry_at(disk, 0, 0) + PC_ENT_FIRST), MiB / S4);
}

TEST(PcBootSector, BootCodeKeepsSignatureAndTable) {
  kvtest::Bytes image(C, 0);
  // Each byte carries the low part of its own index, so a moved or overwritten byte is noticed.
  // The last two are FE FF, no end mark, so the mark found later was set by the call.
  for (unsigned i = 0; i < 512; ++i) image[i] = static_cast<u8>(i);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512, 10 * C));
  ASSERT_EQ(write_boot_code_i386(disk), 0);
  EXPECT_TRUE(std::equal(pc_boot_code, pc_boot_code + PC_BOOT_CODE_SIZE, sector_at(disk, 0)));
  // Covers the bytes behind the boot code and the four table entries, up to the end mark.
  for (unsigned i = 440; i < 510; ++i) ASSERT_EQ(sector_at(disk, 0)[i], i & 0xFF) << i;
  EXPECT_TRUE(pc_has_endmark(sector_at(disk, 0)));

  kvtest::DiskGuard unreadable(kvtest::make_memory_disk(image, 512, 10 * C));
  // With sector 0 unreadable, the bytes to be kept are unknown, so the call has to fail without
  // writing.
  kvtest::memory_disk_state(unreadable).unreadable.emplace_back(0, 512);
  kvtest::LogCapture log;
  EXPECT_EQ(write_boot_code_i386(unreadable), 1);
  EXPECT_TRUE(kvtest::memory_disk_state(unreadable).writes.empty());
}

TEST(PcBootSector, ClearingAGptDiskLeavesTheBackupHeader) {
  const kvtest::Bytes gpt = kvtest::make_gpt_image({20480}, {{guid_from_text("0FC63DAF-8483-4772-8E79-3D69D8477DE4"),
                                                              {}, 2048, 4095, "linux"}});
  kvtest::Bytes image = gpt;
  kvtest::put_pc_entry(image, 0, 0, {0, 0xEE, 1, 20479, 1});
  kvtest::put_endmark(image, 0);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image));
  ASSERT_EQ(erase_table_i386(disk), 0);
  EXPECT_EQ(std::vector<u8>(sector_at(disk, 446), sector_at(disk, 510)), std::vector<u8>(64, 0));
  EXPECT_TRUE(pc_has_endmark(sector_at(disk, 0)));
  // The first eight bytes of sector 1 held the primary GPT header's signature; once zeroed, that
  // header is no longer recognised.
  EXPECT_EQ(std::vector<u8>(sector_at(disk, 512), sector_at(disk, 520)), std::vector<u8>(8, 0));
  // Sector 20479 is the last of the 20480 and holds the backup header, which has to keep its
  // signature.
  EXPECT_EQ(std::memcmp(sector_at(disk, 20479 * 512), "EFI PART", 8), 0);
  EXPECT_EQ(written_offsets(disk), (std::set<u64>{0, 512}));
}

}  // namespace
