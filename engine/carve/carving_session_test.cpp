// The session file: its header line, the round trip of the ranges, and the sessions that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/carving_session.h"
#include "engine/carve/carving_settings.h"
#include "engine/carve/carving_test_support.h"
#include "engine/formats/format_choice_table.h"
#include "engine/disk/base/engine_alloc.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using carvetest::InFreshFolder;
using Ranges = std::vector<std::pair<u64, u64>>;

constexpr u64 PART_OFFSET = 65536;  // sector 128
constexpr u64 PART_SIZE = 524288;   // sectors 128 to 1151
// Must equal the constant of the same name in carving_session.cpp, which sits in an unnamed
// namespace and cannot be used from here.
constexpr std::size_t ZERO_TAIL = 40960;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Ranges ranges_of(const scan_range* list) {
  Ranges out;
  for (const scan_range* r = list->next; r != list; r = r->next) out.emplace_back(r->start, r->end);
  return out;
}

// A run on a disk whose name holds a blank, as image paths often do.
struct SessionRun {
  kvtest::DiskGuard disk{kvtest::make_memory_disk(std::vector<std::uint8_t>(1 << 20), 512, 0, "My Images/d.img")};
  partition_record partition{};
  carving_run run{};
  carving_options options{};
  scan_range list{};
  SessionRun() {
    partition.part_offset = PART_OFFSET;
    partition.part_size = PART_SIZE;
    partition.order = 3;
    run.disk = disk;
    run.partition = &partition;
    run.block_size = 4096;
    run.status = STATUS_EXT2_OFF;
    // Byte 73728, which is sector 144 in the saved header.
    run.offset = PART_OFFSET + 8192;
    options.paranoid = 1;
    options.format_choices = format_choice_table;
    // format_choice_table is shared by the whole process, so the constructor and the destructor
    // both put its defaults back; otherwise the choices of one case would show in the next one's
    // header.
    reset_format_choices(format_choice_table);
    init_scan_range_head(&list);
    // The ranges begin and end on sector boundaries, so dividing by the sector size on saving
    // loses nothing. The third takes the partition's last sector, 1151, to test the upper bound.
    append_scan_range(&list, PART_OFFSET, PART_OFFSET + 4095, nullptr, 1);
    append_scan_range(&list, PART_OFFSET + 16384, PART_OFFSET + 65535, nullptr, 1);
    append_scan_range(&list, PART_OFFSET + PART_SIZE - 512, PART_OFFSET + PART_SIZE - 1, nullptr, 1);
  }
  ~SessionRun() {
    free_scan_ranges(&list);
    reset_format_choices(format_choice_table);
  }
  // The line after "#time": device, scheme, order and the options.
  std::string saved_line() {
    EXPECT_EQ(session_save(&list, &run, &options), 0);
    // Skips the "#time" line, which changes with the clock and could not be compared with a fixed
    // text.
    const std::string text = read_text("carvelo.ses");
    const std::size_t first = text.find('\n') + 1;
    return text.substr(first, text.find('\n', first) - first);
  }
};

// Runs session_read into a fresh list and frees what it handed out when the object goes away.
// device and command start as null, so a test can tell that a refusal set neither.
struct ReadBack {
  int answer = 0;
  char* device = nullptr;
  char* command = nullptr;
  scan_range list{};
  ReadBack(const SessionRun& s) {
    init_scan_range_head(&list);
    answer = session_read(s.disk, &s.partition, &list, &device, &command);
  }
  ~ReadBack() {
    engine_free(device);
    engine_free(command);
    free_scan_ranges(&list);
  }
};

}  // namespace

// Checks the full line once for the base run, then applies one change to a fresh SessionRun per
// case and looks for the affected piece of the line.
TEST(SessionFile, TheHeaderLineNamesTheDeviceThePartitionAndTheOptions) {
  InFreshFolder folder;
  SessionRun s;
  EXPECT_EQ(s.saved_line(),
            "My Images/d.img partition_none,3blocksize,4096,fileopt,options,paranoid,keep_corrupted_file_no,"
            "wholespace,search,status=ext2_off,144,inter");

  struct Case {
    void (*change)(SessionRun&);
    const char* holds;
  };
  // The first two cases leave one extension as the exception and so take the two "everything"
  // forms. The third changes a single row from its default, so that row alone is listed.
  const Case cases[] = {
      {[](SessionRun&) {
         for (format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
           row->enabled = std::string(row->descriptor->extension) == "jpg";
       },
       ",fileopt,everything,disable,jpg,enable,options,"},
      {[](SessionRun&) {
         for (format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
           row->enabled = std::string(row->descriptor->extension) != "jpg";
       },
       ",fileopt,everything,enable,jpg,disable,options,"},
      {[](SessionRun&) { format_choice_table[0].enabled = 0; }, ",fileopt,1cd,disable,options,"},
      {[](SessionRun& r) { r.run.block_size = 0; }, "partition_none,3fileopt,"},
      {[](SessionRun& r) {
         r.options.paranoid = 2;
         r.options.keep_corrupted_file = 1;
         r.options.mode_ext2 = r.options.expert = r.options.lowmem = 1;
         r.run.free_space_only = 1;
       },
       ",options,paranoid_bf,keep_corrupted_file,mode_ext2,expert,lowmem,freespace,search,"},
      {[](SessionRun& r) { r.options.paranoid = 0; }, ",options,paranoid_no,keep_corrupted_file_no,"},
      {[](SessionRun& r) { r.run.status = STATUS_FIND_OFFSET; }, ",status=find_offset,inter"},
      {[](SessionRun& r) { r.run.offset = NO_RESUME_OFFSET; }, ",status=ext2_off,inter"},
      {[](SessionRun& r) { r.run.status = STATUS_EXT2_OFF_SAVE_EVERYTHING; }, ",status=ext2_off_save_everything,144,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holds);
    SessionRun r;
    c.change(r);
    EXPECT_NE(r.saved_line().find(c.holds), std::string::npos) << r.saved_line();
  }
}

TEST(SessionFile, ASavedSessionReadsBackWithItsDeviceCommandAndRanges) {
  InFreshFolder folder;
  SessionRun s;
  ASSERT_EQ(session_save(&s.list, &s.run, &s.options), 0);
  const std::string text = read_text("carvelo.ses");
  ASSERT_GT(text.size(), ZERO_TAIL);
  EXPECT_EQ(text.substr(text.size() - ZERO_TAIL), std::string(ZERO_TAIL, '\0'));
  // Bytes 65536 to 69631 are sectors 128 to 135, and bytes 81920 to 131071 are sectors 160 to 255.
  EXPECT_NE(text.find("\n128-135\n160-255\n1151-1151\n"), std::string::npos);
  EXPECT_FALSE(fs::exists("carvelo.ses.new"));

  ReadBack back(s);
  ASSERT_EQ(back.answer, 0);
  EXPECT_STREQ(back.device, "My Images/d.img");
  // rfind with position 0 can match at the start alone, so this is a test for a prefix.
  EXPECT_EQ(std::string(back.command).rfind("partition_none,3blocksize,4096,fileopt,", 0), 0u);
  EXPECT_EQ(ranges_of(&back.list), ranges_of(&s.list));
}

// A run with STATUS_QUIT returns 0 before a file is opened, whereas a null run writes the zero
// tail by itself. That file then reads as -1, because the text before its first zero byte is
// empty.
TEST(SessionFile, AQuitRunWritesNothingAndNoRunEmptiesTheSession) {
  InFreshFolder folder;
  SessionRun s;
  ASSERT_EQ(session_save(&s.list, &s.run, &s.options), 0);
  const std::string saved = read_text("carvelo.ses");
  s.run.status = STATUS_QUIT;
  EXPECT_EQ(session_save(&s.list, &s.run, &s.options), 0);
  EXPECT_EQ(read_text("carvelo.ses"), saved);
  EXPECT_EQ(session_save(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(read_text("carvelo.ses"), std::string(ZERO_TAIL, '\0'));
  EXPECT_EQ(ReadBack(s).answer, -1);
  fs::remove("carvelo.ses");
  // No session at all: an empty one is left for the next run.
  EXPECT_EQ(ReadBack(s).answer, -1);
  EXPECT_EQ(read_text("carvelo.ses"), std::string(ZERO_TAIL, '\0'));
}

// Writes each text as the session file and reads it for the same partition, sectors 128 to 1151
// with order 3. A bad range after a good one must leave the list empty too, as parse_session
// appends nothing before its last check.
TEST(SessionFile, DamagedOrForeignSessionsAreRefusedWhole) {
  // This header matches the run, so the cases built on it pass or fail by their ranges alone.
  const std::string header = "#1700000000\nMy Images/d.img partition_none,3fileopt,inter\n";
  struct Case {
    std::string text;
    Ranges accepted;  // empty: refused
  };
  const u64 s = 512;
  // The accepted texts show that reading stops without an error at a line with no "-" or no
  // leading digit, so 300-310 is not taken. 36028797018963968 is 2 to the power of 55, which times
  // 512 no longer fits 64 bits; 1100-1152 goes one sector past the partition.
  const Case cases[] = {
      {header + "128-135\n160-255\n", {{128 * s, 136 * s - 1}, {160 * s, 256 * s - 1}}},
      {"#1\r\nMy Images/d.img partition_none,3inter\r\n128-135\r\n140-140\r\nend\n300-310\n",
       {{128 * s, 136 * s - 1}, {140 * s, 141 * s - 1}}},
      {header + "128-135\n200\n300-310\n", {{128 * s, 136 * s - 1}}},
      {"1\nMy Images/d.img partition_none,3inter\n128-135\n", {}},
      {std::string(ZERO_TAIL, '\0'), {}},
      {"#1\nMy Images/d.img partition_none,3inter", {}},
      {header + "140-130\n", {}},
      {header + "123456789012345678901234567890-5\n", {}},
      {header + "128-123456789012345678901234567890\n", {}},
      {header + "36028797018963968-36028797018963968\n", {}},
      {header + "128-140\n135-150\n", {}},
      {header + "200-210\n128-140\n", {}},
      {header + "100-130\n", {}},
      {header + "1100-1152\n", {}},
      {header + "128-\n", {}},
      {"#1\nother.img partition_none,3inter\n128-135\n", {}},
      {"#1\nMy Images partition_none,3inter\n128-135\n", {}},
      {"#1\nMy Images/d.img partition_i386,3inter\n128-135\n", {}},
      {"#1\nMy Images/d.img partition_none,4inter\n128-135\n", {}},
      {"#1\nMy Images/d.img partition_none,inter\n128-135\n", {}},
  };
  InFreshFolder folder;
  SessionRun run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    write_text("carvelo.ses", c.text);
    ReadBack back(run);
    EXPECT_EQ(back.answer, c.accepted.empty() ? -1 : 0);
    EXPECT_EQ(ranges_of(&back.list), c.accepted);
    EXPECT_EQ(back.device == nullptr, c.accepted.empty());
  }
}

TEST(SessionFile, ASessionLargerThanAnyRealOneIsNotRead) {
  InFreshFolder folder;
  SessionRun s;
  ASSERT_EQ(session_save(&s.list, &s.run, &s.options), 0);
  ASSERT_EQ(ReadBack(s).answer, 0);
  // One byte over the limit. The file grows by zero bytes, where parse_session would stop anyway,
  // so the header is still good and the size alone causes the refusal.
  fs::resize_file("carvelo.ses", (64u << 20) + 1);
  EXPECT_EQ(ReadBack(s).answer, -1);
}

#ifndef _WIN32
// A disk that fills up while the session is written must not cost the session already there.
TEST(SessionFile, AFailedSaveKeepsThePreviousSession) {
  InFreshFolder folder;
  SessionRun s;
  ASSERT_EQ(session_save(&s.list, &s.run, &s.options), 0);
  const std::string saved = read_text("carvelo.ses");
  // Sector 256 instead of 144, so the new text differs from the saved one and a replaced session
  // would be noticed.
  s.run.offset = PART_OFFSET + 65536;

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved_limit = limit;
  // Far less than the 40960 zero bytes, so the write has to fail. SIGXFSZ must be ignored, since
  // by default it would end the process instead of letting the write report an error.
  limit.rlim_cur = 4096;
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int answer = session_save(&s.list, &s.run, &s.options);
  // Restored before the checks, since the limit covers the whole process and would hit later
  // tests.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(answer, -1);
  EXPECT_EQ(read_text("carvelo.ses"), saved);
  EXPECT_FALSE(fs::exists("carvelo.ses.new"));
}
#endif
