// The NTFS dir_session over mkntfs images filled through ntfs-3g: live files and named streams
// listed and copied byte for byte, the device table kept inside its partition and read-only, a
// stop or a damaged mirror failing the mount cleanly; the image never changes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/listing/console_listing.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/test_paths.h"

namespace {

using namespace undeletetest;

const char* const kImages[] = {"ntfs_c512", "ntfs_c4k", "ntfs_s4k"};

std::string image_base(const std::string& name) { return kvtest::fixture_path("ntfs_undelete/" + name); }

// The disk has to be opened with the sector size that the image was made with.
unsigned sector_size_of(const std::string& name) { return name == "ntfs_s4k" ? 4096 : 512; }

// Opens a disk image and an NTFS session on it, and undoes both when it goes out of scope. A test
// must check that opened is 0 before it uses the session. The stop flag is a member, so it lives
// as long as the session that was given its address.
struct opened_image {
  disk_record* disk = nullptr;
  partition_record partition{};
  dir_session session{};
  std::atomic<int> stop{0};
  int opened = -1;

  explicit opened_image(const std::string& path, unsigned sector_size = 512) {
    disk = fstest::open_image_disk(path, sector_size);
    partition = fstest::fresh_partition(0, disk->disk_size);
    opened = open_ntfs_dir_session(&session, disk, &partition, 0, &stop);
  }
  ~opened_image() {
    // A session that failed to open must not be closed. One that did open is closed first, because
    // it still reads through the disk released next.
    if (opened == 0) session.close_session(&session);
    disk->release(disk);
  }
};

class NtfsTree : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsTree, ListsAndCopiesLiveFilesAndStreams) {
  const std::string base = image_base(GetParam());
  const std::uint64_t before = file_digest(base + ".img");
  {
    // The inner scope closes the session and releases the disk before the image is digested again,
    // so a write made while closing would be noticed too.
    opened_image image(base + ".img", sector_size_of(GetParam()));
    ASSERT_EQ(image.opened, 0);
    // Record 5 of the MFT is the root directory on every NTFS volume.
    EXPECT_EQ(image.session.current_dir_inode, 5u);
    EXPECT_EQ(image.session.list_flags, static_cast<u32>(LIST_STREAMS));
    const auto listed = list_tree(image.disk, &image.partition, &image.session);
    for (const auto& [path, item] : listed) {
      // The volume's own files, such as $MFT, are kept out of the listing. A colon in a path must
      // go with the stream flag in both directions.
      EXPECT_NE(path.substr(0, 2), "/$") << path;
      EXPECT_EQ(path.find(':') != std::string::npos, (item.entry.entry_flags & ENTRY_STREAM) != 0) << path;
    }
    ASSERT_TRUE(listed.count("/dir/sub"));
    EXPECT_TRUE(listed.at("/dir/sub").directory);
    EXPECT_EQ(listed.at("/dir/sub").entry.size, 0u);
    // A directory that may be read and entered but not written; the files below are 0100444,
    // regular and read-only.
    EXPECT_EQ(listed.at("/dir/sub").entry.mode, 040555u);
    const std::string out = kvtest::scratch_dir() + "/ntfs_session_" + GetParam();
    std::filesystem::remove_all(out);
    // The session takes a pointer to writable characters, so the string must outlive the copies
    // made below.
    std::string folder = out;
    image.session.output_folder = folder.data();
    for (const planted_file& f : read_truth(base + ".truth")) {
      if (f.state != "live") continue;
      SCOPED_TRACE(f.path);
      // Paths in the truth file may begin with a dot, while listed ones begin with the slash:
      // "./dir/a" is looked up as "/dir/a".
      const std::string listed_path = f.path.substr(f.path[0] == '.' ? 1 : 0);
      const auto found = listed.find(listed_path);
      ASSERT_NE(found, listed.end());
      const std::vector<unsigned char> source = file_bytes(base + ".src" + f.source);
      EXPECT_EQ(found->second.entry.size, source.size());
      EXPECT_EQ(found->second.entry.mode, 0100444u);
      // The copy takes the entry's path from the session, so it has to be set before each call.
      std::strcpy(image.session.current_path, listed_path.c_str());
      EXPECT_EQ(image.session.copy_entry(image.disk, &image.partition, &image.session, &found->second.entry), 0);
      // f.source names both the original below the .src folder and the place of the copy below the
      // output folder.
      EXPECT_EQ(file_bytes(out + f.source), source);
    }
  }
  EXPECT_EQ(file_digest(base + ".img"), before);
}

// The list command reaches the NTFS reader by the PC type byte and by the recognised type: the
// recursive listing names the volume's live files and folders and leaves the deleted ones out
// (the reader lists what the folders' indexes hold).
TEST(NtfsListCommand, ListsTheVolumeByTypeByteAndByRecognisedType) {
  struct Case {
    const char* name;
    const partition_scheme* scheme;
    u8 type_byte;
    int upart_type;
  };
  // The first two cases leave the recognised type unknown, so the type byte alone must lead to the
  // reader. The last has no PC type and relies on the recognised type.
  const Case cases[] = {
      {"PC type 0x07", &scheme_i386, 0x07, UP_UNK},
      {"PC type 0x17", &scheme_i386, 0x17, UP_UNK},
      {"recognised NTFS", &scheme_none, 0, UP_NTFS},
  };
  const std::string base = image_base("ntfs_c512");
  const std::uint64_t before = file_digest(base + ".img");
  for (const Case& c : cases) {
    disk_record* disk = fstest::open_image_disk(base + ".img", 512);
    ASSERT_NE(disk, nullptr);
    partition_record* p = create_partition_record(c.scheme);
    p->part_size = disk->disk_size;
    p->type_i386 = c.type_byte;
    p->upart_type = c.upart_type;
    partition_list* list = new_partition_node(p);
    std::string log;
    {
      fstest::LogCapture capture;
      const char* command = "recursive,fullpathname";
      list_partition_files(disk, list, 0, &command);
      log = capture.text();
    }
    // The line ends are part of the search, so a longer name that merely begins like this one does
    // not match.
    for (const char* listed : {"/hello.txt\n", "/dir/sub/nested file.txt\n", "/dir/many/file 12.txt\n",
                               "/kept streams.txt:note\n", "Directory /dir/many\n"})
      EXPECT_NE(log.find(listed), std::string::npos) << c.name << ": " << listed << "\n" << log;
    // The first three are deleted entries; the other two are messages that would show that no
    // reader was found or that it failed to open the volume.
    for (const char* absent : {"tiny gone.txt", "Tree Folder", "file 13.txt", "Support for this filesystem",
                               "Can't open filesystem"})
      EXPECT_EQ(log.find(absent), std::string::npos) << c.name << ": " << absent;
    partition_list_free(list);
    disk->release(disk);
  }
  EXPECT_EQ(file_digest(base + ".img"), before);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsTree, ::testing::ValuesIn(kImages));

// Reads that the library makes during the mount, counted; the stop is set after a few.
struct counting_disk {
  // The disk's own read function, called by the hook. It and the counters are static because
  // read_at is a plain function pointer with no room for an object, so one disk at a time can be
  // counted and the values must be set before each open.
  static inline int (*inner)(disk_record*, void*, u32, u64) = nullptr;
  static inline int reads = 0;
  static inline int stop_after = -1;
  static inline std::atomic<int>* stop = nullptr;
  static int read_at(disk_record* disk, void* buffer, u32 count, u64 offset) {
    // The read that sets the stop still goes through; the next one made through the device table
    // sees the flag and fails. Counting starts at 1, so the values 0 and -1 never match here.
    if (++reads == stop_after && stop != nullptr) stop->store(1);
    return inner(disk, buffer, count, offset);
  }
};

// Opens the image with the stop set at the given read (0: before the open, -1: never);
// returns the open's result and the reads made.
std::pair<int, int> open_with_stop(const std::string& path, int stop_after) {
  disk_record* disk = fstest::open_image_disk(path, 512);
  partition_record partition = fstest::fresh_partition(0, disk->disk_size);
  std::atomic<int> stop{stop_after == 0 ? 1 : 0};
  counting_disk::inner = disk->read_at;
  counting_disk::reads = 0;
  counting_disk::stop_after = stop_after;
  counting_disk::stop = &stop;
  disk->read_at = counting_disk::read_at;
  dir_session session{};
  const int opened = open_ntfs_dir_session(&session, disk, &partition, 0, &stop);
  if (opened == 0) session.close_session(&session);
  else EXPECT_EQ(session.fs_private, nullptr);
  // The original function is put back after the session has closed and before the disk is
  // released.
  disk->read_at = counting_disk::inner;
  disk->release(disk);
  return {opened, counting_disk::reads};
}

TEST(NtfsSession, StopBeforeOrDuringTheMountFailsWithoutMounting) {
  const std::string path = image_base("ntfs_c512") + ".img";
  // An undisturbed run first tells how many reads there are, so that the stops below can be spread
  // over them, from the first to the last but one.
  const auto [opened, reads] = open_with_stop(path, -1);
  ASSERT_EQ(opened, 0);
  ASSERT_GT(reads, 4);
  // With the stop already set, the open must fail without a single read of the disk.
  EXPECT_EQ(open_with_stop(path, 0), std::make_pair(-1, 0));
  for (int stop_after : {1, 2, reads / 2, reads - 1}) {
    SCOPED_TRACE(stop_after);
    EXPECT_EQ(open_with_stop(path, stop_after).first, -1);
  }
}

void patch(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the file's contents, so just the given bytes are
  // overwritten.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a little-endian number of up to 8 bytes: 0x00 0x02 gives 512.
std::uint64_t le_at(const std::string& path, std::uint64_t offset, unsigned bytes) {
  const auto b = fstest::read_image_bytes(path, offset, bytes);
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

// Byte positions of an mkntfs image with 512-byte sectors and 1 KiB records.
struct layout {
  // The order of these members matters: cluster is initialised first, and the other two multiply
  // by it. All three are byte counts; the boot sector holds the MFT and mirror positions in
  // clusters, at bytes 48 and 56.
  std::uint64_t cluster, mft, mirror;
  explicit layout(const std::string& path)
      : cluster(le_at(path, 11, 2) * le_at(path, 13, 1)),
        mft(le_at(path, 48, 8) * cluster),
        mirror(le_at(path, 56, 8) * cluster) {}
};

TEST(NtfsSession, DamagedVolumesFailTheOpen) {
  const std::string base = image_base("ntfs_c512") + ".img";
  const std::string work = kvtest::scratch_dir() + "/ntfs_damaged.img";
  struct damage {
    const char* what;
    // Applied to a fresh copy of the image. The first case changes a byte in the mirror's second
    // record, so that it no longer equals the one in the MFT; the second overwrites the "FILE"
    // signature of the MFT's own record.
    void (*apply)(const std::string& path, const layout& l);
  } cases[] = {
      {"mirror differs", [](const std::string& p, const layout& l) { patch(p, l.mirror + 1024 + 0x30, "\x7f"); }},
      {"bad magic in $MFT", [](const std::string& p, const layout& l) { patch(p, l.mft, "BAAD"); }},
      {"$UpCase of 4 GiB",
       [](const std::string& p, const layout& l) {
         // The size fields of $UpCase's $DATA: find the attribute by its type in record 10.
         const auto record = fstest::read_image_bytes(p, l.mft + 10 * 1024, 1024);
         // Bytes 20 and 21 of a record give the offset of its first attribute; from there each
         // attribute's length leads to the next until type 0x80 is met.
         std::size_t at = record[20] | (record[21] << 8);
         while (at + 8 < 510 && !(record[at] == 0x80 && record[at + 1] == 0)) at += record[at + 4] | (record[at + 5] << 8);
         // The patched field must lie before byte 510, since the last two bytes of the sector
         // belong to the record's update check.
         ASSERT_LT(at + 0x38, 510u);
         // Offset 0x30 of a non-resident attribute is its data size. The fifth byte set to 1 makes
         // 2^32, far above the 128 KiB allowed for $UpCase. The length is given because the string
         // contains zero bytes.
         patch(p, l.mft + 10 * 1024 + at + 0x30, std::string("\0\0\0\0\1\0\0\0", 8));
       }},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::filesystem::copy_file(base, work, std::filesystem::copy_options::overwrite_existing);
    d.apply(work, layout(work));
    // Taken after the damage, so the comparison shows whether the failed open changed the image.
    const std::uint64_t before = file_digest(work);
    {
      opened_image image(work);
      EXPECT_EQ(image.opened, -1);
    }
    EXPECT_EQ(file_digest(work), before);
  }
}

TEST(NtfsDevice, StaysInsideItsPartitionAndNeverWrites) {
  const std::string path = image_base("ntfs_c512") + ".img";
  disk_record* disk = fstest::open_image_disk(path, 512);
  // The partition starts one sector in: reads are counted from there.
  partition_record partition = fstest::fresh_partition(512, 4096);
  // Position 0, no stop flag and not mounting, so reads are never interrupted here.
  ntfs_device_target target{disk, &partition, 0, nullptr, false};
  char name[] = "/";
  ntfs_device* device = ntfs_device_alloc(name, 0, &ntfs_device_quarnel_io_ops, &target);
  // Flags of 0 ask for no write access, which is what marks the device read-only.
  ASSERT_EQ(device->d_ops->open(device, 0), 0);
  EXPECT_EQ(device->d_ops->open(device, 0), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_TRUE(NDevReadOnly(device));
  // Position 100 of the partition is byte 612 of the image.
  const auto expected = fstest::read_image_bytes(path, 512 + 100, 16);
  u8 buffer[4096] = {};
  struct seek_case {
    s64 offset;
    int whence;
    s64 position;
  } seeks[] = {{100, SEEK_SET, 100}, {4, SEEK_CUR, 104}, {-4096, SEEK_END, 0}, {-10, SEEK_END, 4086}};
  // The cases run in order and build on each other: 100 + 4 = 104 needs the first one. From the
  // end, 4096 - 10 gives 4086.
  for (const seek_case& s : seeks) EXPECT_EQ(device->d_ops->seek(device, s.offset, s.whence), s.position);
  EXPECT_EQ(device->d_ops->seek(device, -1, SEEK_SET), -1);
  EXPECT_EQ(device->d_ops->seek(device, 100, SEEK_SET), 100);
  EXPECT_EQ(device->d_ops->read(device, buffer, 16), 16);
  EXPECT_EQ(std::memcmp(buffer, expected.data(), 16), 0);
  // Seeking by 0 reports the position, which the read has moved from 100 to 116.
  EXPECT_EQ(device->d_ops->seek(device, 0, SEEK_CUR), 116);
  // Past the partition's end nothing is read, however large the disk.
  EXPECT_EQ(device->d_ops->pread(device, buffer, 100, 4090), 6);
  EXPECT_EQ(device->d_ops->pread(device, buffer, 100, 4096), 0);
  EXPECT_EQ(device->d_ops->pread(device, buffer, 100, -1), -1);
  EXPECT_EQ(device->d_ops->write(device, buffer, 16), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(device->d_ops->pwrite(device, buffer, 16, 0), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(device->d_ops->sync(device), 0);
  EXPECT_EQ(device->d_ops->close(device), 0);
  EXPECT_EQ(device->d_ops->close(device), -1);
  EXPECT_EQ(errno, EBADF);
  ntfs_device_free(device);
  disk->release(disk);
}

}  // namespace
