/*
 * Drives the carving passes over small in-memory disks and compares the output folder, the
 * messages and the log with exact expectations. Some cases run the whole job through run_carving;
 * others call one pass, read, grid search or status step directly on a fixture's run and range
 * list. Output files are named after their start sector, so a picture at byte 32768 on 512-byte
 * sectors is expected as f0000064.jpg. The signature index, the stop flag and the test format's
 * counters are global, so whatever builds an index here also frees it, and TestFormat resets the
 * rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/carve/block_size_finder.h"
#include "engine/carve/carving_notice.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/carving_test_support.h"
#include "engine/carve/scan_read.h"
#include "engine/carve/scan_source.h"
#include "engine/formats/carving_io.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/job_flags.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/format_bytes_test_support.h"
#include "testing/support/log_capture.h"

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

using carvetest::Message;
using carvetest::MessageLog;
using carvetest::RunFixture;
using formattest::Bytes;

namespace {

// Starts from zeros and copies each file in at its byte offset. There is no bounds check: offset
// plus length must stay within size. Where files overlap, the later one wins.
Bytes image_with(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> files) {
  Bytes image(size, 0);
  for (const auto& [at, bytes] : files) std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
  return image;
}

// A test format whose files start with "TST!" and whose hooks the tests choose.
struct TestFormat {
  // The counters are static because the hooks are plain function pointers and get no test object
  // through which they could reach instance fields.
  static inline int blocks_seen = 0;
  static inline int stop_at_block = 0;
  static inline int header_tests = 0;
  format_descriptor descriptor{"tst", "test files", 0, 0, 1, 1, register_signatures};
  // The row with the null descriptor ends the table, as build_signature_index gets no length.
  format_choice_row table[2] = {{&descriptor, 1}, {nullptr, 0}};
  static inline const u8 magic[] = {'T', 'S', 'T', '!'};
  // Accepts whatever block the signature matched. The fresh record is reset before its extension
  // and data check are set, so nothing from an earlier candidate stays in it.
  static int header_test(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
    ++header_tests;
    reset_file_recovery(fresh);
    fresh->extension = "tst";
    fresh->data_check = data_check;
    return 1;
  }
  // Asks for more data at every block, so a test file never ends by its own content; a size limit,
  // another header, a stop or the end of the ranges has to end it. Counting starts at 1, so a
  // stop_at_block of 0 raises no stop.
  static int data_check(const u8*, u32, file_recovery*) {
    if (++blocks_seen == stop_at_block) carving_stop_requested = 1;
    return DATA_CHECK_GROW;
  }
  static void register_signatures(format_tally* tally) { register_signature(0, magic, 4, header_test, tally); }
  format_tally* tallies = nullptr;
  // Clears the counters first because they outlive the object and would carry over from the
  // previous test. Tests must therefore set stop_at_block after constructing the format.
  TestFormat() {
    blocks_seen = 0;
    stop_at_block = 0;
    header_tests = 0;
    tallies = build_signature_index(table);
  }
  // Drops the index before the tallies that were built with it, then lowers the stop flag so that
  // a test which raised it does not leave it set for the next one.
  ~TestFormat() {
    free_signature_index();
    engine_free(tallies);
    carving_stop_requested = 0;
  }
};

// Makes a file with the signature followed by filler; size must be at least 4. The copy of 4 bytes
// leaves out the literal's terminating zero.
Bytes tst_file(std::size_t size) {
  Bytes b(size, 0x77);
  std::memcpy(b.data(), "TST!", 4);
  return b;
}

// Global because the notice handler is a bare function pointer with no context argument.
std::string notice_text;
void record_notice(const char* text, const char* caption) { notice_text = std::string(caption) + ": " + text; }

}  // namespace

// Each row gives a status, the options that steer it and the status that must follow. With
// paranoid 2, for example, EXT2_OFF goes on to its brute-force form; with paranoid 1 and keep set
// it goes straight to SAVE_EVERYTHING, and without keep it quits.
TEST(NextCarvingStatus, FollowsTheStatusTable) {
  struct Case {
    u32 status;
    int paranoid, keep;
    u32 ext2;
    u32 next;
  } cases[] = {
      {STATUS_FIND_OFFSET, 1, 0, 0, STATUS_EXT2_OFF},
      {STATUS_FIND_OFFSET, 1, 0, 1, STATUS_EXT2_ON},
      {STATUS_UNFORMAT, 1, 0, 0, STATUS_FIND_OFFSET},
      {STATUS_EXT2_ON, 2, 0, 0, STATUS_EXT2_ON_BF},
      {STATUS_EXT2_ON, 1, 1, 0, STATUS_EXT2_ON_SAVE_EVERYTHING},
      {STATUS_EXT2_ON, 1, 0, 0, STATUS_QUIT},
      {STATUS_EXT2_ON_BF, 2, 1, 0, STATUS_EXT2_ON_SAVE_EVERYTHING},
      {STATUS_EXT2_ON_BF, 2, 0, 0, STATUS_QUIT},
      {STATUS_EXT2_OFF, 2, 0, 0, STATUS_EXT2_OFF_BF},
      {STATUS_EXT2_OFF, 1, 1, 0, STATUS_EXT2_OFF_SAVE_EVERYTHING},
      {STATUS_EXT2_OFF, 1, 0, 0, STATUS_QUIT},
      {STATUS_EXT2_OFF_BF, 2, 1, 0, STATUS_EXT2_OFF_SAVE_EVERYTHING},
      {STATUS_EXT2_OFF_SAVE_EVERYTHING, 1, 1, 0, STATUS_QUIT},
      {STATUS_QUIT, 1, 1, 0, STATUS_QUIT},
  };
  for (const Case& c : cases) {
    carving_run run{};
    carving_options options{};
    run.status = c.status;
    // Both values are seeded with something recognisable, so the checks below can tell a reset
    // from a field left alone. The resume offset is cleared on every step, but the file count
    // drops to 0 only on leaving FIND_OFFSET.
    run.files_saved = 5;
    run.offset = 77;
    options.paranoid = c.paranoid;
    options.keep_corrupted_file = c.keep;
    options.mode_ext2 = c.ext2;
    next_carving_status(&run, &options);
    EXPECT_EQ(run.status, c.next) << carving_status_name(c.status);
    EXPECT_EQ(run.offset, NO_RESUME_OFFSET);
    EXPECT_EQ(run.files_saved, c.status == STATUS_FIND_OFFSET ? 0u : 5u);
  }
  EXPECT_STREQ(carving_status_name(4), "STATUS_EXT2_OFF");
  // 12 lies past the last enumerator, 8, so this checks that an unknown status gets the name of
  // the quit status.
  EXPECT_STREQ(carving_status_name(12), "STATUS_QUIT");
}

TEST(SetSearchStart, ResumesFromTheOffsetOrTheCommandText) {
  RunFixture fx(Bytes(64 * 1024, 0), 512);
  scan_range* current = nullptr;
  EXPECT_EQ(set_search_start(&fx.run, &current, &fx.list), 0u);
  fx.run.offset = 4096;
  EXPECT_EQ(set_search_start(&fx.run, &current, &fx.list), 4096u);
  EXPECT_EQ(current, fx.list.next);
  // The leading commas are skipped and 16 is read as a sector number, giving byte 8192. The
  // command text is then left at the unread rest, so the next reader continues from there.
  char text[] = ",,16,rest";
  fx.run.offset = NO_RESUME_OFFSET;
  fx.run.command_text = text;
  EXPECT_EQ(set_search_start(&fx.run, &current, &fx.list), 16u * 512);
  EXPECT_STREQ(fx.run.command_text, ",rest");
}

TEST(RunCarving, RefusesADiskWithAHiddenArea) {
  RunFixture fx(Bytes(64 * 1024, 0), 512);
  MessageLog log;
  set_carving_notice_handler(record_notice);
  // The two limits differ, which is what marks a hidden area. The job must refuse before its first
  // message and before it creates a file, so the log and the folder are checked as well as the
  // result.
  fx.disk->native_max = 1000;
  fx.disk->user_max = 800;
  EXPECT_EQ(run_carving(fx.folder.c_str(), MessageLog::window(), fx.disk, &fx.partition), -1);
  // The handler is process-wide, so it is removed before the checks and later tests do not write
  // into notice_text.
  set_carving_notice_handler(nullptr);
  EXPECT_EQ(notice_text, "Korvalen: not is hpa or dco");
  EXPECT_TRUE(log.messages.empty());
  EXPECT_TRUE(fx.output_files().empty());
}

TEST(RunCarving, RunsTheBlockSizePassThenTheMainPass) {
  const Bytes jpeg = formattest::make_jpeg(9000);
  RunFixture fx(image_with(256 * 1024, {{8 * 4096, jpeg}}), 512);
  MessageLog log;
  std::vector<u32> passes;
  // Static so that the lambda can reach the local vector without a capture.
  static std::vector<u32>* seen;
  seen = &passes;
  log.on_message = [](const Message& m) {
    // The message carries a pointer to the job's own run, so the pass number is copied out while
    // the message is being delivered; the run is gone once run_carving returns.
    if (m.code == CARVE_PASS_START) seen->push_back(reinterpret_cast<const carving_run*>(m.value)->pass);
  };
  EXPECT_EQ(run_carving(fx.folder.c_str(), MessageLog::window(), fx.disk, &fx.partition), 0);
  // The first start and elapsed pair belongs to the block-size pass, which saves nothing; the
  // picture is reported only in the second pair.
  EXPECT_EQ(log.driver_messages(),
            (std::vector<std::string>{"start", "elapsed", "start", "saved jpg", "elapsed"}));
  EXPECT_EQ(passes, (std::vector<u32>{0, 1}));
  ASSERT_EQ(fx.output_files(), (std::vector<std::string>{"f0000064.jpg"}));
  const Bytes carved = fx.read_output("f0000064.jpg");
  // The carved file may be longer than the picture, so only the leading bytes are compared.
  ASSERT_GE(carved.size(), jpeg.size());
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), carved.begin()));
}

TEST(RunCarving, AHeaderWhileAFileIsInProgressEndsItAtThePreviousBlock) {
  Bytes cut = formattest::make_jpeg(9000);
  cut.resize(6000);  // no end marker: the next picture's header ends it
  const Bytes whole = formattest::make_jpeg(3000);
  RunFixture fx(image_with(128 * 1024, {{0, cut}, {6144, whole}}), 512);
  MessageLog log;
  run_carving(fx.folder.c_str(), MessageLog::window(), fx.disk, &fx.partition);
  const auto files = fx.output_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], "f0000012.jpg");
  // The first file keeps everything up to the next header at 6144, sector 12: its 6000 picture
  // bytes and the 144 zero bytes behind them.
  EXPECT_EQ(fx.read_output(files[0]).size(), 6144u);
  const Bytes second = fx.read_output(files[1]);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), second.begin()));
}

TEST(RunCarving, AnOutputFolderThatCannotBeWrittenEndsTheRun) {
  RunFixture fx(image_with(64 * 1024, {{4096, formattest::make_jpeg(3000)}}), 512);
  MessageLog log;
  // This folder is never created, so the first attempt to make an output file fails. The job still
  // answers 0; the failure shows only as the "write failed" message of the main pass, since the
  // block-size pass before it writes no files.
  const std::string missing = fx.folder + "missing/";
  EXPECT_EQ(run_carving(missing.c_str(), MessageLog::window(), fx.disk, &fx.partition), 0);
  EXPECT_EQ(log.driver_messages(),
            (std::vector<std::string>{"start", "elapsed", "start", "write failed", "elapsed"}));
}

#ifdef __linux__
TEST(RunCarving, AFullOutputDiskEndsTheRunWithTheWriteFailedMessage) {
  RunFixture fx(image_with(1024 * 1024, {{4096, formattest::make_jpeg(400000)}}), 512);
  const std::string small = fx.folder + "small";
  std::filesystem::create_directories(small);
  // The order matters: a private mount namespace first, then private propagation, then the mount,
  // so that the 64 KiB disk is not visible outside this process. These calls need privileges,
  // hence the skip.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no private tmpfs here";
  MessageLog log;
  EXPECT_EQ(run_carving((small + "/").c_str(), MessageLog::window(), fx.disk, &fx.partition), 0);
  // The picture that did not fit would lack bytes: it is neither kept nor reported as saved.
  EXPECT_TRUE(std::filesystem::is_empty(small));
  // Unmounting fails while a file on the disk is still open, so this also proves that the failed
  // output file was closed.
  EXPECT_EQ(umount(small.c_str()), 0);  // nothing left open on it
  EXPECT_EQ(log.driver_messages(), (std::vector<std::string>{"start", "elapsed", "start", "write failed", "elapsed"}));
}

TEST(CarvePass, AFullOutputDiskShowsAsTheFileThatDidNotFit) {
  const Bytes small_picture = formattest::make_jpeg(3000);
  // The first picture fits on the 64 KiB disk and the second, at 16384 or sector 32, does not.
  // This separates what was finished before the disk filled up from what was lost.
  RunFixture fx(image_with(1024 * 1024, {{4096, small_picture}, {16384, formattest::make_jpeg(400000)}}), 512);
  const std::string small = fx.folder + "small";
  std::filesystem::create_directories(small);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no private tmpfs here";
  const std::string folder = small + "/";
  fx.run.output_folder = folder.c_str();
  // Enabling one format keeps the others from claiming blocks of the pictures. The test builds
  // this index itself because carve_pass expects the tallies to be ready in the run.
  format_choice_row jpg_only[] = {{&format_jpg, 1}, {nullptr, 0}};
  fx.run.tallies = build_signature_index(jpg_only);
  EXPECT_EQ(carve_pass(nullptr, &fx.list, &fx.run, &fx.options), PASS_WRITE_FAILED);
  EXPECT_EQ(fx.run.offset, 16384u);  // the run would resume at the picture that did not fit
  {
    // The inner scope closes this stream before the unmount below, which would otherwise fail.
    std::ifstream in(folder + "f0000008.jpg", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), small_picture);
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "f0000032.jpg"));
  EXPECT_EQ(umount(small.c_str()), 0);  // nothing left open on it
  free_signature_index();
  engine_free(fx.run.tallies);
}
#endif

TEST(CarvePass, AStopEndsThePassWithinOneBlockAndClosesTheFileInProgress) {
  RunFixture fx(image_with(64 * 1024, {{0, tst_file(8192)}, {8192, tst_file(512)}}), 512);
  TestFormat format;
  fx.run.tallies = format.tallies;
  TestFormat::stop_at_block = 3;
  // A stopped carve_pass still answers PASS_DONE, unlike find_block_size_pass, which answers
  // PASS_STOPPED.
  EXPECT_EQ(carve_pass(nullptr, &fx.list, &fx.run, &fx.options), PASS_DONE);
  EXPECT_EQ(TestFormat::blocks_seen, 3);
  // The second header sits at block 16 and the stop comes at block 3, so a second header test
  // would mean that the pass read on.
  EXPECT_EQ(TestFormat::header_tests, 1);
  ASSERT_EQ(fx.output_files(), (std::vector<std::string>{"f0000000.tst"}));
  EXPECT_EQ(fx.read_output("f0000000.tst").size(), 3u * 512);  // closed with what was written
}

// The session form reports to the log only, and like the main pass never writes over a file
// that an earlier run left.
TEST(CarvePassWithSession, LogsWhereFilesStartSendsNothingAndKeepsEarlierFiles) {
  carvetest::InFreshFolder folder;
  RunFixture fx(image_with(64 * 1024, {{4096, tst_file(1024)}}), 512);
  TestFormat format;
  format.descriptor.size_limit = 1024;
  fx.run.tallies = format.tallies;
  fx.options.verbose = 2;
  // The temporary stream is closed at the end of this statement, so the 11 bytes are on disk
  // before the pass looks for a free name.
  std::ofstream(fx.folder + "f0000008.tst") << "earlier run";
  MessageLog messages;
  kvtest::LogCapture log(LOG_DEFAULT_MASK);
  EXPECT_EQ(carve_pass_with_session(&fx.list, &fx.run, &fx.options), PASS_DONE);
  const std::string logged = log.text();
  EXPECT_NE(logged.find("tst header found at sector 8\nfile_recovery.location.start=8\n"), std::string::npos);
  // The log counts up to the last sector, so 64 KiB of 512-byte sectors shows 127 and not 128.
  EXPECT_NE(logged.find("Reading sector          0/127\n"), std::string::npos);
  EXPECT_TRUE(messages.messages.empty());
  // The name for sector 8 is taken, so the new file gets the suffix _1. The sizes below show that
  // the old file kept its 11 bytes and the new one stopped at its 1024-byte limit.
  EXPECT_EQ(fx.output_files(), (std::vector<std::string>{"f0000008.tst", "f0000008_1.tst"}));
  EXPECT_EQ(fx.read_output("f0000008.tst").size(), 11u);
  EXPECT_EQ(fx.read_output("f0000008_1.tst").size(), 1024u);
}

TEST(CarvePass, TheSizeLimitAndTheHeaderGapBoundAFile) {
  RunFixture fx(image_with(64 * 1024, {{0, tst_file(512)}, {512, tst_file(512)}, {1024, tst_file(512)}}), 512);
  TestFormat format;
  format.descriptor.size_limit = 2048;
  // The header at 512 is exactly one gap away from the file's start and is still ignored; the one
  // at 1024 is beyond it.
  format.descriptor.min_header_gap = 512;
  fx.run.tallies = format.tallies;
  carve_pass(nullptr, &fx.list, &fx.run, &fx.options);
  // The header at 512 lies inside the gap; the one at 1024 ends the first file.
  EXPECT_EQ(fx.output_files(), (std::vector<std::string>{"f0000000.tst", "f0000002.tst"}));
  EXPECT_EQ(fx.read_output("f0000000.tst").size(), 1024u);
  // No header follows the one at 1024, so this file grows from there until the 2048-byte limit
  // ends it.
  EXPECT_EQ(fx.read_output("f0000002.tst").size(), 2048u);
}

TEST(ReadScanArea, ZeroesWhatTheDiskDidNotDeliver) {
  RunFixture fx(Bytes(8192, 0x41), 512);
  kvtest::memory_disk_state(fx.disk).unreadable.emplace_back(4096, 4608);
  // Neither filler occurs by accident: 0xEE left in the buffer would be stale memory, 0x41 is disk
  // content, and zero can only come from the read function.
  Bytes buffer(4096, 0xEE);
  // This read covers 2048 to 6144 and touches the bad bytes at 4096. Even the readable first half
  // must come out as zeros.
  read_scan_area(fx.disk, buffer.data(), 4096, 2048);  // fails as a whole
  EXPECT_EQ(buffer, Bytes(4096, 0));
  buffer.assign(4096, 0xEE);
  // This read would end at 10240 on a disk of 8192 bytes, so only its first 2048 bytes exist.
  read_scan_area(fx.disk, buffer.data(), 4096, 6144);  // short at the disk's end
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2048), Bytes(2048, 0x41));
  EXPECT_EQ(Bytes(buffer.begin() + 2048, buffer.end()), Bytes(2048, 0));
}

TEST(ScanSource, ReadsADamagedPieceAgainInSmallerPiecesAndCountsWhatItRead) {
  const u32 piece = scan_source::PIECE_SIZE;
  RunFixture fx(Bytes(2 * std::size_t{piece}, 0x41), 512);
  kvtest::memory_disk_state(fx.disk).unreadable.emplace_back(piece + 100, piece + 200);
  // The counters are global and keep adding up, so they start from zero here.
  carving_io = {0, 0, 0};
  scan_source source(fx.disk);
  Bytes out(piece + 4096);
  // Covers 2048 up to piece + 6144, across the boundary between a good piece and the damaged one.
  // The last 6144 bytes fall into the small read that hits the bad bytes and are therefore zero.
  source.copy(out.data(), static_cast<u32>(out.size()), 2048);
  EXPECT_EQ(Bytes(out.begin(), out.end() - 6144), Bytes(piece - 2048, 0x41));
  EXPECT_EQ(Bytes(out.end() - 6144, out.end()), Bytes(6144, 0));  // in the read that failed
  // Starts right after the small read that failed, so the rest of the damaged piece must have kept
  // its data.
  source.copy(out.data(), 4096, piece + SCAN_READ_SIZE);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4096), Bytes(4096, 0x41));
  // The first piece counts in full and the second without its one failed small read. The second
  // copy adds nothing, because the source still holds that piece.
  EXPECT_EQ(carving_io.bytes_read, u64{piece} + piece - SCAN_READ_SIZE);  // each piece once
}

TEST(FindBlockSize, TakesTheLargestGridEveryHeaderLiesOn) {
  format_descriptor d{"x", "", 0, 0, 1, 1, nullptr};
  format_tally tally{0, 0, &d};
  // The start offset is where the headers fall within a block. Headers at 4608 and 12800 are 8192
  // apart, so the block is 8192 and the offset 4608; with headers at 4608 and 8704 the distance is
  // 4096 and the offset 512.
  struct Case {
    u64 first_range;
    std::vector<u64> headers;
    u32 sector_size;
    u32 block;
    u64 start_offset;
  } cases[] = {
      {1048576, {1048576 + 3 * 4096, 1048576 + 7 * 4096, 1048576 + 65536}, 512, 4096, 0},
      {0, {65536, 3 * 65536}, 512, 65536, 0},
      {0, {512 * 3, 512 * 10}, 512, 512, 0},
      {512, {512 + 4096, 512 + 2 * 4096}, 512, 4096, 512},
      {512, {512 + 4096, 512 + 3 * 4096}, 512, 8192, 4608},
      {0, {}, 512, 65536, 0},
  };
  for (const Case& c : cases) {
    scan_range list;
    init_scan_range_head(&list);
    // Range ends are inclusive, so 511 makes one sector. This range has no tally and so does not
    // count as a header.
    append_scan_range(&list, c.first_range, c.first_range + 511, nullptr, 1);
    for (u64 h : c.headers) append_scan_range(&list, h, h + 511, &tally, 1);
    // A value that no case expects, so a start offset that was not written would show.
    u64 start = 99;
    EXPECT_EQ(find_block_size(&list, c.sector_size, &start), c.block);
    EXPECT_EQ(start, c.start_offset);
    free_scan_ranges(&list);
  }
  // A list without ranges answers with the sector size, whereas a list that has ranges but no
  // headers answers 65536.
  scan_range empty;
  init_scan_range_head(&empty);
  u64 start = 99;
  EXPECT_EQ(find_block_size(&empty, 4096, &start), 4096u);
}

TEST(FindBlockSizePass, MarksTheFirstTenHeadersOnly) {
  Bytes image(64 * 1024, 0);
  // Twelve headers, 4096 bytes apart from 1024 on, are two more than the pass takes.
  for (int k = 0; k < 12; ++k) std::memcpy(image.data() + 1024 + 4096 * k, "TST!", 4);
  RunFixture fx(image, 512);
  TestFormat format;
  fx.run.tallies = format.tallies;
  MessageLog log;
  EXPECT_EQ(find_block_size_pass(&fx.run, &fx.options, &fx.list, MessageLog::window()), PASS_DONE);
  EXPECT_EQ(fx.run.files_saved, 10u);
  int tagged = 0;
  // The list is circular and its head holds no range, so the walk ends on returning to the head.
  // Each comparison adds 1 for a range marked with a format.
  for (scan_range* r = fx.list.next; r != &fx.list; r = r->next) tagged += r->tally != nullptr;
  EXPECT_EQ(tagged, 10);
  EXPECT_TRUE(fx.output_files().empty());
  u64 start = 0;
  EXPECT_EQ(find_block_size(&fx.list, 512, &start), 4096u);
  EXPECT_EQ(start, 1024u);
}

TEST(FindBlockSizePass, AStopEndsItWithResultOne) {
  RunFixture fx(image_with(64 * 1024, {{0, tst_file(8192)}}), 512);
  TestFormat format;
  fx.run.tallies = format.tallies;
  TestFormat::stop_at_block = 2;
  EXPECT_EQ(find_block_size_pass(&fx.run, &fx.options, &fx.list, nullptr), PASS_STOPPED);
  EXPECT_EQ(TestFormat::blocks_seen, 2);
}

TEST(CarvePass, Ext2IndirectBlocksAreLeftOutOfTheFileWhenAsked) {
  Bytes image(64 * 1024, 0x33);
  std::memcpy(image.data(), "TST!", 4);
  Bytes indirect(512, 0);
  // Six consecutive block numbers and then zeros look like an ext2 indirect block. It is placed at
  // block 12, directly after the twelve direct blocks of an ext2 file.
  for (u32 k = 0; k < 6; ++k) put_le32(indirect.data() + 4 * k, 100 + k);
  std::copy(indirect.begin(), indirect.end(), image.begin() + 12 * 512);
  for (u32 status : {u32{STATUS_EXT2_OFF}, u32{STATUS_EXT2_ON}}) {
    RunFixture fx(image, 512);
    TestFormat format;
    fx.run.tallies = format.tallies;
    fx.run.status = status;
    carve_pass(nullptr, &fx.list, &fx.run, &fx.options);
    const Bytes carved = fx.read_output("f0000000.tst");
    // With ext2 on, exactly one 512-byte block is missing: 65024 bytes instead of 65536.
    EXPECT_EQ(carved.size(), status == STATUS_EXT2_ON ? image.size() - 512 : image.size());
    // Searches for the 24 bytes of the six numbers, to prove that the missing block is the
    // indirect one and not some other.
    EXPECT_EQ(std::search(carved.begin(), carved.end(), indirect.begin(), indirect.begin() + 24) != carved.end(),
              status == STATUS_EXT2_OFF);
  }
}
