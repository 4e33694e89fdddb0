/*
 * Checks how a finished file is named, kept, cut, rejected and counted, and what happens to its
 * scan ranges. The fixture prepares a recognised file at the start of a 64 KiB disk; a test
 * adjusts the record, writes an output file if it needs one and calls finish. Results are read
 * from the output folder, the scan list, the tally and the captured messages. The record is reset
 * after most outcomes, so whatever a test needs from it must be copied first.
 */
#include "engine/carve/file_finishing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/carve/carving_test_support.h"
#include "engine/carve/output_files.h"

namespace {

using carvetest::MessageLog;
using carvetest::RunFixture;

format_descriptor kept_format{"dat", "", 0, 0, 1, 1, nullptr};
// Shared by the tests in this file, so SetUp clears its count.
format_tally kept_tally{0, 0, &kept_format};

void reject_all(file_recovery* file) { file->file_size = 0; }

struct FinishFixture : ::testing::Test {
  RunFixture fx{std::vector<std::uint8_t>(64 * 1024, 0), 512};
  MessageLog log;
  file_recovery file{};
  // The header is placed at offset 0, the start of the first range, so that range itself carries
  // the tally. Some tests call this again to get a fresh record for each case.
  void SetUp() override {
    kept_tally.recovered = 0;
    reset_file_recovery(&file);
    file.tally = &kept_tally;
    file.extension = "dat";
    file.start_range = fx.list.next;
    split_scan_range_at_header(fx.list.next, 0, &kept_tally);
  }
  // Creates the output file with `size` bytes written, as the pass does.
  void write_output(u64 size) {
    name_output_file(&file, &fx.run);
    file.output_file = create_output_file(&file);
    ASSERT_NE(file.output_file, nullptr);
    std::vector<u8> bytes(size, 0x5A);
    std::fwrite(bytes.data(), 1, bytes.size(), file.output_file);
    file.file_size = size;
  }
  // Range and offset are local and dropped; a test that checks them calls finish_file itself.
  int finish() {
    scan_range* range = fx.list.next;
    u64 offset = 0;
    return finish_file(MessageLog::window(), &range, &offset, &file, &fx.run, &fx.options, &fx.list);
  }
};

}  // namespace

// The partition starts at byte 1024, so a start of 1024 + 1000 * 512 is sector 1000, padded to
// seven digits. The letter is b in a pass that saves everything and f otherwise, and a null
// extension leaves out the dot.
TEST(NameOutputFile, FormatsFolderLetterSectorAndExtension) {
  RunFixture fx(std::vector<std::uint8_t>(4096, 0), 512, 1024);
  fx.run.output_folder = "C:\\out\\";
  struct Case {
    u32 status;
    u64 start;
    const char* extension;
    const char* expected;
  } cases[] = {
      {STATUS_EXT2_OFF, 1024 + 1000 * 512, "jpg", "C:\\out\\f0001000.jpg"},
      {STATUS_EXT2_OFF_SAVE_EVERYTHING, 1024 + 1000 * 512, "jpg", "C:\\out\\b0001000.jpg"},
      {STATUS_EXT2_OFF, 1024 + 1000 * 512, nullptr, "C:\\out\\f0001000"},
      {STATUS_EXT2_OFF, 1024 + 1000 * 512, "", "C:\\out\\f0001000"},
      // Sectors past 32 bits keep every digit instead of wrapping onto another file's name.
      {STATUS_EXT2_OFF, 1024 + (u64{1} << 32) * 512, "jpg", "C:\\out\\f4294967296.jpg"},
      // Extensions made from file contents never carry separators or other special characters.
      {STATUS_EXT2_OFF, 1024, "a/b:c*", "C:\\out\\f0000000.a_b_c_"},
  };
  for (const auto& c : cases) {
    file_recovery file{};
    fx.run.status = c.status;
    file.location.start = c.start;
    file.extension = c.extension;
    name_output_file(&file, &fx.run);
    EXPECT_STREQ(file.file_name, c.expected);
  }
}

TEST_F(FinishFixture, AnExistingNameGetsASuffixInsteadOfBeingOverwritten) {
  std::ofstream(fx.folder + "f0000000.dat") << "earlier run";
  write_output(100);
  EXPECT_EQ(std::string(file.file_name), fx.folder + "f0000000_1.dat");
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(fx.output_files(), (std::vector<std::string>{"f0000000.dat", "f0000000_1.dat"}));
  // The 11 bytes are the text written above, so the earlier file was left untouched.
  EXPECT_EQ(fx.read_output("f0000000.dat").size(), 11u);
}

TEST_F(FinishFixture, AKeptFileIsCountedReportedAndLeavesTheScanRanges) {
  write_output(1000);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(fx.run.files_saved, 1u);
  EXPECT_EQ(kept_tally.recovered, 1u);
  ASSERT_EQ(log.with_code(CARVE_FILE_SAVED).size(), 1u);
  EXPECT_EQ(log.with_code(CARVE_FILE_SAVED)[0].text, "dat");
  // The 1000 bytes are consumed up to the block border, so the scan goes on at 1024, not at 1000.
  EXPECT_EQ(fx.list.next->start, 1024u);
  EXPECT_EQ(file.tally, nullptr);  // reset
}

TEST_F(FinishFixture, AKeptFileIsCutToTheSizeItsCheckDecided) {
  struct Case {
    file_check_fn check;
    u64 expected;
  } cases[] = {
      {[](file_recovery* f) { f->file_size = 1234; }, 1234},
      {nullptr, 2048},  // no check decides a size: the file keeps what was written
      {[](file_recovery* f) { f->file_size = 5000; }, 2048},  // never grown past what was written
  };
  for (const Case& c : cases) {
    SetUp();
    file.file_check = c.check;
    write_output(2048);
    // The name is needed after finish, which resets the record.
    const std::string name = file.file_name;
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(std::filesystem::file_size(name), c.expected);
    // Each case builds the same name; a file left behind would give the next one a suffix.
    std::filesystem::remove(name);
  }
}

TEST_F(FinishFixture, ARejectedFileIsDeletedAndNotReported) {
  file.file_check = reject_all;
  write_output(1000);
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(fx.output_files().empty());
  EXPECT_TRUE(log.with_code(CARVE_FILE_SAVED).empty());
  EXPECT_EQ(fx.list.next->start, 0u);
  // The rejected file's range still starts at 0 and keeps its tally, so nothing was consumed.
  EXPECT_EQ(fx.list.next->tally, &kept_tally);
}

// No check is set here, so the minimum alone turns the 100 bytes into a rejection.
TEST_F(FinishFixture, AFileBelowItsMinimumSizeIsRejected) {
  file.min_size = 200;
  write_output(100);
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(fx.output_files().empty());
}

// The claimed 2^40 bytes are cut to the 64 KiB of the disk. The file counts as kept and every
// block goes, leaving the list head pointing to itself.
TEST_F(FinishFixture, AFileLargerThanTheDiskIsCutToTheDiskSize) {
  write_output(100);
  file.file_size = u64{1} << 40;
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(fx.list.next, &fx.list);  // the whole disk was consumed
}

// Either the check or the minimum of 5000 would reject this file in a normal pass. Here both are
// skipped, so the 100 bytes stay and files_saved grows, while the tally's count does not.
TEST_F(FinishFixture, ASaveEverythingPassKeepsWithoutChecksOrReports) {
  fx.run.status = STATUS_EXT2_OFF_SAVE_EVERYTHING;
  file.file_check = reject_all;
  file.min_size = 5000;
  write_output(100);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(fx.output_files(), (std::vector<std::string>{"b0000000.dat"}));
  EXPECT_EQ(fx.run.files_saved, 1u);
  EXPECT_EQ(kept_tally.recovered, 0u);
  EXPECT_TRUE(log.with_code(CARVE_FILE_SAVED).empty());
}

// With no output file the output step is skipped, so nothing is counted or reported, but the tally
// and the size of 2048 are enough to consume the blocks.
TEST_F(FinishFixture, ARecognisedFileWithoutOutputStillLeavesTheScanRanges) {
  file.file_size = 2048;  // a format that is not recoverable: no output file
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(fx.list.next->start, 2048u);
  EXPECT_EQ(fx.run.files_saved, 0u);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(FinishFixture, ARejectedFileWithAnErrorOffsetRestartsAtItsErrorBlock) {
  file.file_check = [](file_recovery* f) {
    f->file_size = 0;
    f->error_offset = 1100;
  };
  write_output(4096);
  scan_range* range = nullptr;
  u64 offset = 0;
  // Called directly to see where the scan restarts: error offset 1100 is rounded down to its block
  // at 1024.
  EXPECT_EQ(finish_file(nullptr, &range, &offset, &file, &fx.run, &fx.options, &fx.list), -1);
  EXPECT_EQ(offset, 1024u);
  EXPECT_EQ(file.error_offset, 1100u);  // left for the caller
  EXPECT_TRUE(fx.output_files().empty());
}
