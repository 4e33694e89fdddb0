// The log listing of a whole tree, the "list" command over the first partition of a list, and
// the console table, whose texts from the disk reach the terminal without control characters.
#include <gtest/gtest.h>

#include <string>

#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/fs_test_support.h"
#include "engine/fs/listing/console_listing.h"
#include "engine/fs/undelete/directory_log.h"
#include "testing/support/test_paths.h"

namespace {

// A one-node list whose size is that of the whole image. The caller frees it with
// partition_list_free, before releasing the disk.
partition_list* one_fat16_partition(disk_record* disk) {
  partition_record* p = create_partition_record(&scheme_none);
  p->part_size = disk->disk_size;
  p->upart_type = UP_FAT16;
  return new_partition_node(p);
}

TEST(ListCommand, RecursiveListingWithFullPathsEntersFatFolders) {
  disk_record* disk = fstest::open_image_disk(kvtest::fixture_path("undelete/fat16.img"), 512);
  ASSERT_NE(disk, nullptr);
  partition_list* list = one_fat16_partition(disk);
  // A second node of unknown type acts as a tripwire: if the command went past the first
  // partition, the missing-reader message would appear in the log.
  partition_record* second = create_partition_record(&scheme_none);
  second->upart_type = UP_UNK;
  list->next = new_partition_node(second);
  list->next->prev = list;
  std::string log;
  {
    fstest::LogCapture capture;
    // The cursor is passed by address and moves over each word that is understood, so the test can
    // check where it stopped.
    const char* command = "recursive,fullpathname,next";
    EXPECT_EQ(list_partition_files(disk, list, 0, &command), list);
    EXPECT_STREQ(command, "next");  // the unknown word is left for the caller
    // The text is copied out because the capture ends with this block, while the checks come after
    // it.
    log = capture.text();
  }
  EXPECT_NE(log.find("/DIR/SUB/nested file.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find("/Tree Folder/Inner Folder/in tree.txt\n"), std::string::npos);
  EXPECT_NE(log.find("X"), std::string::npos);
  // Only the first partition is listed: the second would have said it has no reader.
  EXPECT_EQ(log.find("Support for this filesystem"), std::string::npos);
  {
    fstest::LogCapture capture;
    // A null cursor must return before any session is opened; even an empty line in the log would
    // fail the check.
    run_list_command(disk, list, 0, nullptr);
    EXPECT_EQ(capture.text(), "");
  }
  partition_list_free(list);
  disk->release(disk);
}

TEST(ListCommand, APartitionWithoutReaderSaysSo) {
  disk_record* disk = fstest::open_image_disk(kvtest::fixture_path("undelete/fat16.img"), 512);
  partition_list* list = one_fat16_partition(disk);
  // With neither a FAT type nor a PC type byte to go by, open_dir_session ends in its default case
  // and returns -2, which dir_command logs.
  list->part->upart_type = UP_UNK;
  fstest::LogCapture capture;
  // An empty text, not a null cursor: no option word matches, and the command still tries to open
  // the partition.
  const char* command = "";
  list_partition_files(disk, list, 0, &command);
  EXPECT_NE(capture.text().find("Support for this filesystem hasn't been enable during compilation."),
            std::string::npos);
  partition_list_free(list);
  disk->release(disk);
}

// PC type 0x07 holds NTFS or exFAT: an exFAT volume under it is listed once NTFS declines it.
TEST(ListCommand, ExfatUnderTheNtfsTypeByteIsListed) {
  disk_record* disk = fstest::open_image_disk(kvtest::fixture_path("undelete/exfat.img"), 512);
  ASSERT_NE(disk, nullptr);
  partition_record* p = create_partition_record(&scheme_i386);
  p->part_size = disk->disk_size;
  // Only the type byte is set, not upart_type, so the listing depends on the NTFS attempt failing
  // and the exFAT attempt following it.
  p->type_i386 = 0x07;
  partition_list* list = new_partition_node(p);
  fstest::LogCapture capture;
  const char* command = "recursive,fullpathname";
  list_partition_files(disk, list, 0, &command);
  EXPECT_NE(capture.text().find("/Folder/nested.txt\n"), std::string::npos) << capture.text();
  // The declined NTFS attempt must not be reported as a failure once exFAT has opened the volume.
  EXPECT_EQ(capture.text().find("Can't open filesystem"), std::string::npos);
  partition_list_free(list);
  disk->release(disk);
}

// Stands in for a scheme's read_table. The info text carries an escape sequence and a bell
// character, as a label read from a disk could. The list is freed by analyse_partition_table, not
// by the test.
partition_list* table_with_hostile_text(disk_record*, int, int) {
  partition_record* p = create_partition_record(&scheme_none);
  p->part_size = 1 << 20;
  std::snprintf(p->info_text, sizeof p->info_text, "label\x1b[2J\x07here");
  return new_partition_node(p);
}
partition_list* no_table(disk_record*, int, int) { return nullptr; }
const char* test_disk_text(disk_record*) { return "Disk test\x1b]0;title\x07 - 20 MB"; }

TEST(ConsoleTable, PrintsWithoutControlCharactersAndSkipsAMissingTable) {
  disk_record* disk = fstest::open_image_disk(kvtest::fixture_path("undelete/fat16.img"), 512);
  // A local copy, so that replacing read_table leaves the shared scheme_none unchanged for other
  // tests.
  partition_scheme scheme = scheme_none;
  scheme.read_table = table_with_hostile_text;
  disk->scheme = &scheme;
  disk->describe = test_disk_text;
  // The table goes out through printf, so standard output is captured here instead of the log.
  testing::internal::CaptureStdout();
  analyse_partition_table(disk, 0, 0, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("     Partition\t\t\tStart        End    Size in sectors\n"), std::string::npos);
  // Only the escape and bell bytes become question marks; the printable rest of the sequence
  // stays.
  EXPECT_NE(printed.find("     label?[2J?here\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Disk test?]0;title? - 20 MB\n"), std::string::npos) << printed;
  // The disk holds a pointer to this scheme, so the change takes effect without setting it again.
  scheme.read_table = no_table;
  testing::internal::CaptureStdout();
  analyse_partition_table(disk, 0, 0, 0);
  // The heading is printed before the table is read, so it appears even when there is no table.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Size in sectors"), std::string::npos);
  disk->release(disk);
}

}  // namespace
