// MPEG program streams and transport streams.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"
#include "engine/formats/media/unlisted_formats.h"

using namespace formattest;
using namespace mediatest;

namespace {

const Bytes mpeg1_pack = {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
const Bytes extension = {0, 0, 1, 0xB5, 0x89, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The block is taken by value, so the shared constants stay unchanged and calls can be nested to
// alter two bytes. The index must lie inside the block, as nothing is extended here.
Bytes with(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}

}  // namespace

TEST(MpgHeader, StartCodesAreChecked) {
  format_tally tally{};
  // Inside an mpg in progress, a pack starts a new file only if its clock is at the beginning.
  // Packs with a later clock, system headers and sequences are then taken as part of the running
  // stream, though each of them is accepted when no file is in progress.
  const file_recovery mpg_in_progress = in_progress(format_mpg, 4096, &tally);
  // The sequence rows patch packed fields. Bytes 4 to 6 hold 12 bits of width and 12 bits of
  // height, so 0x10 and 0 in bytes 5 and 6 clear the height but keep a width. Byte 7 has the
  // aspect in its upper half and the frame rate in its lower one: 0xF4 is aspect 15 and 0x10 is
  // rate 0. In byte 10, 0xC0 clears the marker bit 0x20.
  struct Case {
    const char* name;
    Bytes block;
    // Selects whether the header test gets mpg_in_progress or a null pointer.
    bool while_mpg;
    bool found;
  } cases[] = {
      {"MPEG-2 pack", mpeg2_pack, false, true},
      {"MPEG-2 pack with the initial clock inside an mpg", mpeg2_pack, true, true},
      {"MPEG-2 pack with a later clock inside an mpg", with(mpeg2_pack, 5, 1), true, false},
      {"MPEG-2 pack with a later clock", with(mpeg2_pack, 5, 1), false, true},
      {"MPEG-2 pack without its marker", with(mpeg2_pack, 6, 0), false, false},
      {"MPEG-1 pack", mpeg1_pack, false, true},
      {"MPEG-1 pack with the initial clock inside an mpg", mpeg1_pack, true, true},
      {"MPEG-1 pack with a later clock inside an mpg", with(mpeg1_pack, 7, 2), true, false},
      {"system header", system_header, false, true},
      {"system header inside an mpg", system_header, true, false},
      {"system header without FF", with(system_header, 11, 0xFE), false, false},
      {"sequence header", sequence, false, true},
      {"sequence of width 0", with(with(sequence, 4, 0), 5, 0x00), false, false},
      {"sequence of height 0", with(with(sequence, 5, 0x10), 6, 0), false, false},
      {"sequence with aspect 15", with(sequence, 7, 0xF4), false, false},
      {"sequence with frame rate 0", with(sequence, 7, 0x10), false, false},
      {"sequence without its marker", with(sequence, 10, 0xC0), false, false},
      {"sequence inside an mpg", sequence, true, false},
      {"extension", extension, false, true},
      {"extension of kind 3", with(extension, 4, 0x99), false, false},
      {"extension with profile 15", with(extension, 5, 0xF0), false, false},
  };
  for (const Case& c : cases) {
    Bytes block = c.block;
    // The constants are only a few bytes long, so each block is filled with zeros up to 512 before
    // the test.
    block.resize(512, 0);
    EXPECT_EQ(test_header(format_mpg, block, c.while_mpg ? &mpg_in_progress : nullptr).found, c.found) << c.name;
  }
}

TEST(MpgCarving, StreamsEndAfterTheirEndCodes) {
  const Bytes stream = program_stream(12);
  expect_planted({"program stream", &format_mpg, stream, "mpg", stream.size()});
  // Stuffing and a program end code across a 512-byte cluster boundary.
  Bytes stuffed = program_stream(2, {});
  // The data is filled up to 1532, so the four FF bytes end the third cluster at 1536 and the end
  // code is the first thing in the fourth. The stream made above has to be shorter than 1532, or
  // this call would cut it.
  stuffed.resize(3 * 512 - 4, 0xEE);
  put_bytes(stuffed, stuffed.size(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0xB9});
  EXPECT_EQ(carve_first_file(format_mpg, followed_by(stuffed, 512, true), 512).size, stuffed.size());
}

TEST(TsHeader, PacketsAndNames) {
  // The arguments are the number of packets, their length and the offset of the sync byte. The
  // name goes 19 bytes into the third packet: 2 * 188 + 19 = 395.
  Bytes tshv = transport_stream(4, 188, 0);
  put_bytes(tshv, 395, text_bytes("TSHV"));
  // With 192-byte packets the sync byte comes after 4 other bytes. The two names stand in the
  // second packet, 19 and 36 bytes after its sync byte at 196, which gives 215 and 232.
  Bytes bluray = transport_stream(4, 192, 4);
  put_bytes(bluray, 215, text_bytes("HDMV"));
  put_bytes(bluray, 232, text_bytes("HDMV"));
  Bytes camcorder = transport_stream(4, 192, 4);
  put_bytes(camcorder, 215, text_bytes("SDVS"));
  put_bytes(camcorder, 232, text_bytes("SDVS"));
  // Only the second name is changed. Two names that do not agree are no ground for a special
  // extension, so the plain "ts" is expected.
  Bytes unmatched = bluray;
  put_bytes(unmatched, 232, text_bytes("HDPR"));
  struct Case {
    const char* name;
    const format_descriptor* format;
    Bytes block;
    // An empty string means that the header must not be recognised, as in the row whose third sync
    // byte, at 2 * 188 = 376, is cleared.
    const char* extension;
  } cases[] = {
      {"188-byte packets", &format_ts, transport_stream(4, 188, 0), "ts"},
      {"188-byte packets with TSHV", &format_ts, tshv, "m2t"},
      {"192-byte packets", &format_ts, transport_stream(4, 192, 4), "ts"},
      {"Blu-ray", &format_ts, bluray, "m2ts"},
      {"camcorder", &format_ts, camcorder, "tod"},
      {"names that differ", &format_ts, unmatched, "ts"},
      {"third packet without sync", &format_ts, with(transport_stream(4, 188, 0), 376, 0), ""},
      {"Blu-ray by its name", &format_m2ts, bluray, "m2ts"},
      {"TSHV by its name", &format_m2ts, tshv, "m2t"},
  };
  for (const Case& c : cases) {
    // 512 bytes hold the sync bytes of the first three packets but not of the fourth, which starts
    // at 564 or 576, so three have to be enough.
    const Bytes block(c.block.begin(), c.block.begin() + 512);
    EXPECT_EQ(test_header(*c.format, block).extension, c.extension) << c.name;
  }
}

TEST(TsHeader, ThePacketsOfTheStreamInProgressAreNoNewFile) {
  format_tally tally{};
  file_recovery current = in_progress(format_ts, 4096, &tally);
  Bytes block = transport_stream(4, 188, 0);
  block.resize(512);
  // The recovery in progress gets the same data_check that the header test installs, so that it
  // looks like a transport stream already being followed.
  current.data_check = test_header(format_ts, block).fresh.data_check;
  current.calculated_size = 4096;
  EXPECT_FALSE(test_header(format_ts, block, &current).found);
  // The stream is now expected to end at 4000, short of the 4096 the recovery was set up with, so
  // the packets no longer continue it and a new file is found.
  current.calculated_size = 4000;
  EXPECT_TRUE(test_header(format_ts, block, &current).found);
}

TEST(TsDataCheck, AStreamEndsAtTheFirstPacketWithoutSync) {
  Bytes stream = transport_stream(30, 188, 0);
  // This clears the sync byte of the tenth packet, at 1692, and leaves the later packets intact.
  // The check must stop there and not pick the stream up again.
  stream[9 * 188] = 0;
  const Bytes first(stream.begin(), stream.begin() + 512);
  file_recovery file = test_header(format_ts, first).fresh;
  // The first 4096 bytes stand for the block before the file and stay zero. The stream is placed
  // in the second half, and the buffer length passed to the check covers both.
  Bytes buffer(4096, 0);
  put_bytes(buffer, 4096, Bytes(stream.begin(), stream.begin() + 4096));
  EXPECT_EQ(file.data_check(buffer.data(), 8192, &file), DATA_CHECK_END);
  EXPECT_EQ(file.calculated_size, 9u * 188);
}

TEST(TsCarving, StreamsAreCutAfterTheirLastPacket) {
  // The header test looks at 64 KiB, so the streams are longer than that.
  Bytes broken = transport_stream(400, 188, 0);
  // Packet 360 starts at 67680, beyond the 65536 bytes the header test looks at. The header is
  // therefore accepted, and finding the break is left to the data check.
  broken[360 * 188] = 0;
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"188", &format_ts, transport_stream(400, 188, 0), "ts", 400 * 188},
           {"192", &format_ts, transport_stream(400, 192, 4), "ts", 400 * 192},
           {"packet 360 without sync", &format_ts, broken, "ts", 360 * 188},
       })
    expect_planted(c);
}
