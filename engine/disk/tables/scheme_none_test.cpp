// The whole-disk scheme over table-less images made by the Debian formatters, and over
// byte-built disks for the md member and geometry cases.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/table_test_support.h"
#include "engine/fs/search/search_test_support.h"
#include "testing/support/memory_disk.h"

namespace {

// Frees the list at the end of the scope, which also covers the early return of a failed ASSERT.
struct ListGuard {
  partition_list* list;
  ~ListGuard() { partition_list_free(list); }
};

// Each image must give exactly one partition that spans the disk from offset 0. The last case
// shows that unrecognised contents still give a partition, with type UP_UNK.
TEST(SchemeNone, WholeDiskImages) {
  struct Case {
    const char* image;
    int upart_type;
  };
  const Case cases[] = {
      {"whole_fat32.img", UP_FAT32},      {"whole_exfat.img", UP_EXFAT}, {"whole.iso", UP_ISO},
      {"whole_ntfs_wiped.img", UP_NTFS},  // first sectors wiped: from the backup in the last sector
      {"backup_elsewhere.img", UP_UNK},   // that backup names a volume starting mid-disk
  };
  for (const Case& c : cases) {
    kvtest::DiskGuard disk(searchtest::load_image(c.image, &scheme_none));
    ASSERT_NE(disk.disk, nullptr) << c.image;
    ListGuard list{scheme_none.read_table(disk, 0, 0)};
    ASSERT_NE(list.list, nullptr);
    ASSERT_EQ(list.list->next, nullptr);
    const partition_record* p = list.list->part;
    EXPECT_EQ(p->upart_type, c.upart_type) << c.image;
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->part_size, disk->disk_size);
    EXPECT_EQ(p->order, ORDER_NONE);
    EXPECT_EQ(p->status, STATUS_PRIMARY);
    // Reading must leave the disk untouched, so the memory disk may not have recorded a write.
    EXPECT_TRUE(kvtest::memory_disk_state(disk).writes.empty());
  }
}

// The loader is given scheme_i386 rather than scheme_none, so a pass cannot come from the scheme
// handed in and has to come from autodetection.
TEST(SchemeNone, TableLessVolumesAutodetectAsNone) {
  for (const char* image : {"whole_fat32.img", "whole_ntfs_wiped.img"}) {
    kvtest::DiskGuard disk(searchtest::load_image(image, &scheme_i386));
    autodetect_partition_scheme(disk);
    EXPECT_EQ(disk->scheme, &scheme_none) << image;
  }
}

// An md 0.90 superblock 64 KiB before the end of a disk (16 MiB here), recording `data` bytes of
// member data before it.
kvtest::Bytes md_disk(u64 data, bool with_table) {
  const u64 size = 16 << 20;
  kvtest::Bytes image(size);
  const u64 superblock = size - 65536;
  u8* sb = image.data() + superblock;
  const u32 magic = 0xA92B4EFC;
  // The superblock records the size in KiB: for a member that fills the disk, 16711680 bytes
  // become 16320.
  const u32 kib = static_cast<u32>(data / 1024);
  std::memcpy(sb, &magic, 4);
  sb[8] = 90;
  sb[28] = 1;
  std::memcpy(sb + 32, &kib, 4);
  if (with_table) {
    // One partition from 1 MiB to the end, type "Linux raid autodetect".
    kvtest::put_pc_entry(image, 0, 0, {0, 0xFD, 2048, static_cast<u32>(size / 512 - 2048), 2048});
    kvtest::put_endmark(image, 0);
  }
  return image;
}

// Both disks carry the superblock at the same place, so only the recorded size and the table tell
// them apart. In the first, 16320 KiB reach from byte 0 up to the superblock, so the disk itself
// is the member. In the second, 15296 KiB reach it only when counted from 1 MiB, where the
// partition starts, so the PC table must win.
TEST(SchemeNone, MdMemberCountsOnlyWhenItSpansTheDisk) {
  const u64 superblock = (16 << 20) - 65536;
  struct Case {
    const char* name;
    kvtest::Bytes bytes;
    const partition_scheme* scheme;
  };
  const Case cases[] = {
      {"whole-disk member", md_disk(superblock, false), &scheme_none},
      {"member in the last partition", md_disk(superblock - 1048576, true), &scheme_i386},
  };
  for (const Case& c : cases) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(c.bytes));
    autodetect_partition_scheme(disk);
    EXPECT_EQ(disk->scheme, c.scheme) << c.name;
  }
}

// Passes a built boot sector to guess_geometry and checks that valid values are copied and that a
// sector breaking one condition changes nothing. The two accepted cases include the upper limits
// of 63 sectors and 255 heads; the rejected ones break a single rule each.
TEST(SchemeNone, GeometryFromTheBootSector) {
  struct Case {
    const char* name;
    u16 bytes_per_sector;
    u16 sectors;
    u16 heads;
    bool signature;
    bool taken;
  };
  const Case cases[] = {
      {"usual", 512, 63, 255, true, true},         {"4 KiB sectors", 4096, 32, 64, true, true},
      {"64 sectors per track", 512, 64, 255, true, false},
      {"65024-byte sectors", 65024, 63, 255, true, false},
      {"no heads", 512, 63, 0, true, false},        {"no signature", 512, 63, 255, false, false},
  };
  for (const Case& c : cases) {
    u8 sector[512] = {};
    // The field at 0x0B has an odd offset, so the values are copied in with memcpy instead of
    // being stored through a u16 pointer.
    std::memcpy(sector + 0x0B, &c.bytes_per_sector, 2);
    std::memcpy(sector + 0x18, &c.sectors, 2);
    std::memcpy(sector + 0x1A, &c.heads, 2);
    if (c.signature) {
      sector[510] = 0x55;
      sector[511] = 0xAA;
    }
    // The value 7 is in none of the cases, so finding it afterwards proves that the function
    // returned without writing to the geometry.
    disk_geometry geometry{7, 7, 7, 7};
    scheme_none.guess_geometry(sector, 0, &geometry);
    if (c.taken) {
      EXPECT_EQ(geometry.sectors_per_track, c.sectors) << c.name;
      EXPECT_EQ(geometry.heads, c.heads) << c.name;
      EXPECT_EQ(geometry.bytes_per_sector, c.bytes_per_sector) << c.name;
    } else {
      EXPECT_EQ(geometry.sectors_per_track, 7u) << c.name;
      EXPECT_EQ(geometry.bytes_per_sector, 7u) << c.name;
    }
  }
}

// Covers the operations that need no disk. The type set through the scheme must come back from
// get_type and also select the name.
TEST(SchemeNone, TrivialOperations) {
  partition_record* p = create_partition_record(&scheme_none);
  EXPECT_EQ(scheme_none.set_type(p, UP_XFS), 0);
  EXPECT_EQ(scheme_none.get_type(p), static_cast<u32>(UP_XFS));
  EXPECT_STREQ(scheme_none.type_name(p), "XFS");
  EXPECT_EQ(scheme_none.is_type_known(p), 1);
  ListGuard list{new_partition_node(p)};
  EXPECT_EQ(scheme_none.check_layout(list.list), 0);
  // This scheme's prepare_layout does not use its disk argument, so null can be passed; other
  // schemes do read it.
  scheme_none.prepare_layout(nullptr, list.list, 0);
  EXPECT_EQ(p->status, STATUS_PRIMARY);
  // With no table to write or erase, both slots are null, and a caller has to test them before the
  // call.
  EXPECT_EQ(scheme_none.write_table, nullptr);
  EXPECT_EQ(scheme_none.erase_table, nullptr);
}

}  // namespace
