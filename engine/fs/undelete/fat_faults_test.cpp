// The FAT reader against damaged copies of the planted FAT16 tree, held in memory: hostile boot
// fields, looping and reused chains, unreadable or foreign folder clusters.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/listing/reader_choice.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/fat.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

using namespace undeletetest;

// One boot-sector field set to a value the reader must refuse (width 1, 2 or 4 bytes).
struct boot_field_case {
  // Names the case in the failure message, since every row fails at the same EXPECT line.
  const char* what;
  // Counted from the start of the image, which is also the start of the partition because the
  // tests place it at 0.
  unsigned offset;
  unsigned width;
  u32 value;
};

// Each row patches its own fresh copy of the good image, so a refusal can only come from that one
// field and never from an earlier row. Both the FAT and the exFAT tests use it; the partition type
// decides which reader is tried.
void expect_open_refused(const std::vector<unsigned char>& good, partition_record* partition,
                         std::initializer_list<boot_field_case> cases) {
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = good;
    if (c.width == 1) bytes[c.offset] = static_cast<u8>(c.value);
    else if (c.width == 2) put_le16(bytes.data() + c.offset, static_cast<u16>(c.value));
    else put_le32(bytes.data() + c.offset, c.value);
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes, 512));
    dir_session session{};
    EXPECT_EQ(open_dir_session(&session, partition, disk, 0), -1) << c.what;
  }
}

// Tests open the intact tree to learn cluster numbers, edit bytes_, then call open again so that a
// new disk and session are built from the damaged bytes. Numbers taken before the edit stay usable
// because layout_ is read only once, from the undamaged boot sector.
class DamagedFat : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = file_bytes(kvtest::fixture_path("undelete/fat16.img"));
    ASSERT_FALSE(bytes_.empty());
    fat_read_layout(bytes_.data(), &layout_);
    partition_ = fstest::fresh_partition(0, bytes_.size());
    partition_.upart_type = UP_FAT16;
    out_ = kvtest::scratch_dir() + "/out";
  }

  // Opens a session over the current bytes and lists the tree.
  void open(std::vector<std::pair<u64, u64>> unreadable = {}) {
    // The previous session has to be closed while its disk still exists, as the reset two lines
    // below releases that disk.
    TearDown();
    session_ = dir_session{};
    disk_.reset(kvtest::make_memory_disk(bytes_, 512));
    // Pairs of byte offsets on the disk, start and end, whose reads are to fail.
    kvtest::memory_disk_state(disk_.get()).unreadable = std::move(unreadable);
    ASSERT_EQ(open_dir_session(&session_, &partition_, disk_.get(), 0), 0);
    tree_ = list_tree(disk_.get(), &partition_, &session_);
  }
  void TearDown() override {
    if (session_.close_session != nullptr) session_.close_session(&session_);
    // Clearing the callback makes a second call harmless: open calls this function too, and gtest
    // calls it once more after the test.
    session_.close_session = nullptr;
  }

  // The listing keeps the first cluster in inode. A path that was not listed makes at() throw,
  // which fails the test.
  u32 cluster_of(const std::string& path) { return tree_.at(path).entry.inode; }
  // Data clusters are numbered from 2, so cluster 2 starts right at start_data. With 4 sectors per
  // cluster, cluster 5 starts (5 - 2) * 4 = 12 sectors later.
  u64 cluster_byte(u32 c) {
    return (layout_.start_data + static_cast<u64>(c - 2) * layout_.cluster_size) * layout_.sector_size;
  }
  // FAT16 entries are two bytes wide and the first FAT follows the reserved sectors, so cluster 5
  // has its entry at byte 10 of the FAT. Only this first FAT is changed.
  void set_fat(u32 c, u16 value) { put_le16(bytes_.data() + layout_.reserved * 512 + 2 * c, value); }
  u16 fat(u32 c) { return le16(bytes_.data() + layout_.reserved * 512 + 2 * c); }

  // Copies a listed file: the result and the local bytes.
  int copy(const std::string& path, std::vector<unsigned char>* written) {
    // Without this, a file left by an earlier copy could pass for the result of this one.
    std::filesystem::remove_all(out_);
    std::strcpy(session_.current_path, path.c_str());
    // The session only borrows the buffer of out_; the pointer is taken back after the copy,
    // before the session is closed.
    session_.output_folder = out_.data();
    const int result = session_.copy_entry(disk_.get(), &partition_, &session_, &tree_.at(path).entry);
    session_.output_folder = nullptr;
    *written = file_bytes(out_ + path);
    return result;
  }

  struct disk_release {
    void operator()(disk_record* d) const { d->release(d); }
  };
  std::vector<unsigned char> bytes_;
  fat_layout layout_{};
  partition_record partition_{};
  // TearDown closes the session before the members are destroyed, so the disk outlives it.
  std::unique_ptr<disk_record, disk_release> disk_;
  dir_session session_{};
  std::map<std::string, listed_file> tree_;
  std::string out_;
};

TEST_F(DamagedFat, UnusableBootFieldsRefuseTheOpen) {
  // Sectors per cluster must be a power of two no larger than 128, which rules out 0, 3 and 255.
  // The last row shrinks the 16-bit sector count to 10, so the data area would begin beyond the
  // volume.
  expect_open_refused(bytes_, &partition_, {
      {"no sectors per cluster", 13, 1, 0},
      {"three sectors per cluster", 13, 1, 3},
      {"255 sectors per cluster", 13, 1, 255},
      {"sector size not the disk's", 11, 2, 4096},
      {"no sector size", 11, 2, 0},
      {"no FAT", 16, 1, 0},
      {"no FAT sectors", 22, 2, 0},
      {"data past the end", 19, 2, 10},
  });
}

TEST_F(DamagedFat, ALoopingChainEndsTheCopyNotIntact) {
  open();
  const u32 first = cluster_of("/big.bin");
  const u32 second = fat(first);
  set_fat(fat(second), static_cast<u16>(first));  // the third cluster leads back to the first
  open();
  std::vector<unsigned char> written;
  EXPECT_EQ(copy("/big.bin", &written), 1);
  // Each of the three clusters is written once, and the copy stops where the chain returns to the
  // first although the file size asks for more.
  EXPECT_EQ(written.size(), 3u * layout_.cluster_size * 512);
}

TEST_F(DamagedFat, ADeletedFileWhoseClustersWereTakenIsNotIntact) {
  open();
  const u32 first = cluster_of("/Deleted Long Name.dat");
  // 0xFFFF is an end-of-chain mark, so the cluster counts as in use.
  set_fat(first, 0xFFFF);  // another file took the first cluster
  open();
  std::vector<unsigned char> written;
  EXPECT_EQ(copy("/Deleted Long Name.dat", &written), 1);
  EXPECT_TRUE(written.empty());
  // A cluster in use inside the run: the copy goes on over free clusters, unsure.
  set_fat(first, 0);
  // Now the start is free again and only the second cluster is taken.
  set_fat(first + 1, 0xFFFF);
  open();
  EXPECT_EQ(copy("/Deleted Long Name.dat", &written), 1);
  // Result 1 reports the doubt, while the length still reaches the listed size.
  EXPECT_EQ(written.size(), tree_.at("/Deleted Long Name.dat").entry.size);
}

TEST_F(DamagedFat, AnUnreadableClusterIsZeroedAndReported) {
  open();
  const u32 first = cluster_of("/big.bin");
  // The second cluster is looked up in the FAT, so the test does not depend on the file being
  // contiguous.
  const u64 at = cluster_byte(fat(first));
  open({{at, at + 512}});
  std::vector<unsigned char> written;
  EXPECT_EQ(copy("/big.bin", &written), 1);
  ASSERT_EQ(written.size(), 300000u);
  // This index is the first byte of the second cluster, inside the unreadable sector.
  EXPECT_EQ(written[layout_.cluster_size * 512], 0);
  EXPECT_EQ(std::vector<unsigned char>(written.begin(), written.begin() + 512),
            std::vector<unsigned char>(bytes_.begin() + cluster_byte(first), bytes_.begin() + cluster_byte(first) + 512));
}

TEST_F(DamagedFat, ABadFolderClusterFailsThatListingOnly) {
  open();
  const u32 dir = cluster_of("/DIR");
  const u64 at = cluster_byte(dir);
  open({{at, at + 512}});
  file_entry_list list;
  init_file_entry_list(&list);
  EXPECT_EQ(session_.list_dir(disk_.get(), &partition_, &session_, dir, &list), -1);
  // A read error must not raise the stop flag, or the remaining folders would be skipped as well.
  EXPECT_EQ(undelete_stop_requested, 0);
  // Freeing drops whatever was read before the failure and leaves an empty list, ready for the
  // next call.
  free_file_entry_list(&list);
  // Cluster 0 stands for the root folder, which does not touch the bad sector.
  EXPECT_EQ(session_.list_dir(disk_.get(), &partition_, &session_, 0, &list), 0);
  EXPECT_GT(free_file_entry_list(&list), 5u);
  // A folder cluster without "." and ".." is not taken for the folder.
  std::memset(bytes_.data() + at, 0, 64);
  // Opened without unreadable ranges, so only the two zeroed 32-byte entries can cause the
  // failure.
  open();
  EXPECT_EQ(session_.list_dir(disk_.get(), &partition_, &session_, dir, &list), -1);
  EXPECT_EQ(free_file_entry_list(&list), 0u);
}

// A long name takes at most 20 slots of 13 characters. Here 255 slots precede one short entry, far
// more than a name can fill, and the listing must fall back to the short name.
TEST(FatEntries, DeletedLongNameSlotsBeyondTwentyDropTheLongName) {
  std::vector<u8> buffer(256 * 32, 0);
  for (unsigned i = 0; i < 255; ++i) {
    u8* e = buffer.data() + 32 * i;
    std::memset(e, 'A', 32);
    e[0] = 0xE5;
    e[11] = 0x0F;
    // The same checksum in every slot makes them look like parts of one name.
    e[13] = 0x42;
  }
  u8* short_entry = buffer.data() + 255 * 32;
  std::memcpy(short_entry, "\xE5" "ILE    TXT", 11);
  short_entry[26] = 5;
  file_entry_list list;
  init_file_entry_list(&list);
  fat_dir_entries_to_list(buffer.data(), buffer.size(), LIST_DELETED | LIST_FAT16, &list);
  ASSERT_EQ(file_entry_count(&list), 1u);
  // The deleted mark has overwritten the first letter, so an underscore takes its place.
  EXPECT_STREQ(list.next->name, "_ILE.TXT");
  free_file_entry_list(&list);
}

TEST(FatEntries, FirstClusterWidthFollowsTheFatType) {
  u8 entry[64] = {};
  std::memcpy(entry, "FILE    TXT", 11);
  put_le16(entry + 20, 0x1234);
  put_le16(entry + 26, 0xABCD);
  const struct {
    u32 flags;
    u32 cluster;
  } cases[] = {{LIST_FAT12, 0xBCD}, {LIST_FAT16, 0xABCD}, {0, 0x0234ABCD}};
  // The high half of the cluster sits at byte 20 and the low half at byte 26. FAT12 keeps 12 bits
  // of 0xABCD, FAT16 keeps all 16, and FAT32 (no flag) joins both halves and drops the top four
  // bits: 0x1234ABCD becomes 0x0234ABCD.
  for (const auto& c : cases) {
    file_entry_list list;
    init_file_entry_list(&list);
    fat_dir_entries_to_list(entry, sizeof entry, c.flags, &list);
    ASSERT_EQ(file_entry_count(&list), 1u);
    EXPECT_EQ(list.next->inode, c.cluster);
    free_file_entry_list(&list);
  }
}

}  // namespace

namespace {

using namespace undeletetest;

TEST(DamagedExfat, UnusableBootFieldsRefuseTheOpen) {
  const std::vector<unsigned char> good = file_bytes(kvtest::fixture_path("undelete/exfat.img"));
  ASSERT_FALSE(good.empty());
  partition_record partition = fstest::fresh_partition(0, good.size());
  partition.upart_type = UP_EXFAT;
  // The shifts are powers of two: sectors run from 512 bytes (9) to 4096 (12), so 8 and 13 fall
  // just outside. A cluster shift of 17 gives at least 2^26 bytes, above the format's 32 MiB
  // limit.
  expect_open_refused(good, &partition, {
      {"sector shift 8", 108, 1, 8},      {"sector shift 13", 108, 1, 13}, {"cluster shift 17", 109, 1, 17},
      {"no clusters", 92, 4, 0},          {"FAT too short", 84, 4, 1},     {"no FAT", 80, 4, 0},
      {"name", 3, 1, 'X'},
  });
}

TEST(DamagedExfat, ALoopingChainEndsTheCopyNotIntact) {
  std::vector<unsigned char> bytes = file_bytes(kvtest::fixture_path("undelete/exfat.img"));
  partition_record partition = fstest::fresh_partition(0, bytes.size());
  partition.upart_type = UP_EXFAT;
  const u64 fat = static_cast<u64>(le32(bytes.data() + 80)) << bytes[108];
  const u32 cluster_bytes = 1u << (bytes[108] + bytes[109]);
  // The first pass only finds the file and damages its chain in bytes; the second opens a new disk
  // over the damaged bytes and copies.
  for (int pass = 0; pass < 2; ++pass) {
    kvtest::DiskGuard disk(kvtest::make_memory_disk(bytes, 512));
    dir_session session{};
    ASSERT_EQ(open_dir_session(&session, &partition, disk, 0), 0);
    auto tree = list_tree(disk, &partition, &session);
    file_entry& entry = tree.at("/fragmented.bin").entry;
    if (pass == 0) {
      // Point the second cluster back at the first and claim a huge length.
      const u32 second = le32(bytes.data() + fat + 4 * entry.inode);
      put_le32(bytes.data() + fat + 4 * second, entry.inode);
      session.close_session(&session);
      continue;
    }
    // One tebibyte, set only in the listed entry, so the length cannot be what ends the copy after
    // two clusters.
    entry.size = 1ull << 40;
    const std::string out = kvtest::scratch_dir() + "/exfat_loop";
    std::filesystem::remove_all(out);
    session.output_folder = const_cast<char*>(out.c_str());
    std::strcpy(session.current_path, "/fragmented.bin");
    EXPECT_EQ(session.copy_entry(disk, &partition, &session, &entry), 1);
    EXPECT_EQ(file_bytes(out + "/fragmented.bin").size(), 2u * cluster_bytes);
    session.output_folder = nullptr;
    session.close_session(&session);
  }
}

}  // namespace
