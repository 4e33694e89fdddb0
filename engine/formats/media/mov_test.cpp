// QuickTime and MP4 atoms, and the Oracle export, XPCOM type library and XM modules.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/media_bytes_test_support.h"

using namespace formattest;
using namespace mediatest;

// Each row gives a name, the format, the bytes, the expected extension and the expected calculated
// size. An empty extension with size 0 stands for a block that must be refused. Sizes follow from
// the helpers: atom() puts 8 bytes before its payload, so "free" with 28 bytes plus "mdat" with
// 1000 gives 36 + 1008. The rows in pairs (24 against 22 and 260 for ftyp, 20 against 21 for pnot)
// pin limits, so change both sides of a pair together.
TEST(MovHeader, AtomsAndBrandsDecide) {
  // The expected size for this block is 8, the "wide" atom alone. The 108 bytes of the "mdat"
  // behind it are not counted, unlike the "free then mdat" row, where both atoms are.
  Bytes wide_then_mdat = concat({atom("wide", {}), atom("mdat", filler(100))});
  Bytes long_mdat = text_bytes("....mdat");
  // A 32-bit size of 1 announces that the real size is the 64-bit number right after the type, at
  // offset 8. Here that number is 2^32, which no 32-bit field could hold.
  put_be32_at(long_mdat, 0, 1);
  put_be64_at(long_mdat, 8, 0x100000000ull);
  Bytes wrapping_mdat = long_mdat;
  // The largest 64-bit value must come back unchanged as the size. The atom starts at offset 0, so
  // adding its size does not overflow; the wrapping sum is tested in
  // AnAtomRunningPastTwoToThe64EndsTheFile.
  put_be64_at(wrapping_mdat, 8, ~std::uint64_t{0});
  expect_sized_headers({
      {"ftyp isom of 24", &format_mov, ftyp("isom"), "mp4", 24},
      {"ftyp of 22", &format_mov, ftyp("isom", 22), "", 0},
      {"ftyp of 260", &format_mov, ftyp("isom", 260), "", 0},
      {"M4A", &format_mov, ftyp("M4A "), "m4p", 24},
      {"M4B", &format_mov, ftyp("M4B "), "mp4", 24},
      {"3gp5", &format_mov, ftyp("3gp5"), "3gp", 24},
      {"3g2a", &format_mov, ftyp("3g2a"), "3g2", 24},
      {"qt", &format_mov, ftyp("qt  "), "mov", 24},
      {"unknown brand, then moov", &format_mov, concat({ftyp("abcd"), atom("moov", filler(100))}), "mov", 24 + 108},
      {"free then mdat", &format_mov, concat({atom("free", Bytes(28, 0)), atom("mdat", filler(1000))}), "mov",
       36 + 1008},
      {"moov of 0x1000000", &format_mov,
       [] {
         Bytes b = atom("moov", {});
         // Only the size field is patched, so the block still holds just 8 bytes of atom.
         // 0x1000000 is the largest "moov" size expected to pass, and the next row uses one more.
         put_be32_at(b, 0, 0x1000000);
         return b;
       }(),
       "mov", 0x1000000},
      {"moov of 0x1000001", &format_mov,
       [] {
         Bytes b = atom("moov", {});
         // One byte above the accepted limit, and the whole header is refused rather than the size
         // being capped.
         put_be32_at(b, 0, 0x1000001);
         return b;
       }(),
       "", 0},
      {"pnot of 20", &format_mov, atom("pnot", Bytes(12, 0)), "mov", 20},
      {"pnot of 21", &format_mov, atom("pnot", Bytes(13, 0)), "", 0},
      {"wide then mdat", &format_mov, wide_then_mdat, "mov", 8},
      {"64-bit mdat", &format_mov, long_mdat, "mov", 0x100000000ull},
      {"64-bit mdat near 2^64", &format_mov, wrapping_mdat, "mov", ~std::uint64_t{0}},
      {"atom size 0", &format_mov,
       [] {
         Bytes b = atom("free", {});
         // A size of 0 would leave a walk standing on the same atom, so the header must be
         // refused.
         put_be32_at(b, 0, 0);
         return b;
       }(),
       "", 0},
      {"atom size 1 with 64-bit size 8", &format_mov,
       [] {
         Bytes b = text_bytes("....skip");
         put_be32_at(b, 0, 1);
         // The long form of the header takes 16 bytes: size, type and 64-bit size. A total of 8 is
         // smaller than the header that states it, so this atom must be refused.
         put_be64_at(b, 8, 8);
         return b;
       }(),
       "", 0},
      {"jpeg 2000", &format_mov, concat({atom("jP  ", {0x0D, 0x0A, 0x87, 0x0A}), ftyp("jp2 ", 20)}), "jp2", 0},
      {"free and skip only", &format_mov, concat({atom("free", Bytes(100, 0)), atom("skip", Bytes(100, 0))}), "", 0},
  });
}

TEST(MovHeader, ALongAtomHeaderCutByTheBlockEndIsNotRead) {
  // The walk reaches a 64-bit size whose header the block holds only 12 bytes of.
  Bytes block = atom("free", Bytes(500 - 8, 0));
  // The "free" atom covers bytes 0 to 499, so the walk lands on 500 with 12 bytes left of 512.
  // Those hold the marker size 1, the type and only the upper half of the 64-bit size.
  put_bytes(block, 500, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0});
  EXPECT_FALSE(test_header(format_mov, block).found);
}

TEST(MovHeader, TheNextAtomOfAMovieInProgressIsNoNewFile) {
  format_tally tally{};
  // The recovery is set up with 4096 and calculated_size starts at the same number, which is the
  // state in which the next atom is due exactly where the tested block begins.
  file_recovery current = in_progress(format_mov, 4096, &tally);
  current.calculated_size = 4096;
  Bytes mdat = atom("mdat", filler(600));
  // The atom states 608 bytes but the block ends at 512, so the header test sees an atom that runs
  // on past its data.
  mdat.resize(512);
  EXPECT_FALSE(test_header(format_mov, mdat, &current).found);
  // With 5000 the block no longer lies where the next atom is due, so the same "mdat" now counts
  // as the start of another file.
  current.calculated_size = 5000;
  EXPECT_TRUE(test_header(format_mov, mdat, &current).found);
  // An "ftyp" begins a file even while another movie is in progress. calculated_size is still 5000
  // here.
  EXPECT_TRUE(test_header(
                  format_mov,
                  [] {
                    Bytes b = ftyp("isom");
                    b.resize(512);
                    return b;
                  }(),
                  &current)
                  .found);
}

TEST(MovDataCheck, ALongAtomHeaderWaitsForTheNextBlock) {
  // 512-byte blocks: the next atom starts 12 bytes before the buffer's end with a 64-bit size.
  Bytes buffer(1024, 0);
  // The check gets two 512-byte halves, with file offset 1024 at the start of the second one. An
  // atom due at file offset 1524 is therefore 500 bytes into that half, at buffer position 512 +
  // 500 = 1012.
  put_bytes(buffer, 1012, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0});
  file_recovery file{};
  reset_file_recovery(&file);
  Bytes block = ftyp("isom");
  block.resize(512);
  HeaderAnswer answer = test_header(format_mov, block);
  // The recovery filled in by the header test replaces the reset one, because it brings the
  // data_check that is called below. The sizes are then set by hand to place the next atom.
  file = answer.fresh;
  file.file_size = 1024;
  file.calculated_size = 1024 + 512 - 12;
  // The check must ask for more data and leave calculated_size alone, so that the same atom is
  // read again once its whole header is in the buffer.
  EXPECT_EQ(file.data_check(buffer.data(), 1024, &file), DATA_CHECK_GROW);
  EXPECT_EQ(file.calculated_size, 1024u + 512 - 12);
}

TEST(MovDataCheck, AnAtomRunningPastTwoToThe64EndsTheFile) {
  Bytes block = ftyp("isom");
  block.resize(512);
  file_recovery file = test_header(format_mov, block).fresh;
  Bytes buffer(1024, 0);
  // The first half of the buffer stands for the block before the file and stays zero; the file
  // begins at 512.
  put_bytes(buffer, 512, ftyp("isom"));
  put_bytes(buffer, 512 + 24, {0, 0, 0, 1, 'm', 'd', 'a', 't'});
  // The size is 2^64 - 11 and the atom starts at file offset 24. Their sum wraps to 13 in 64 bits,
  // which would move the walk backwards. The file must end after the "ftyp" instead, at 24.
  put_be64_at(buffer, 512 + 32, ~std::uint64_t{0} - 10);
  EXPECT_EQ(file.data_check(buffer.data(), 1024, &file), DATA_CHECK_END);
  EXPECT_EQ(file.calculated_size, 24u);
}

TEST(MovCarving, MoviesEndAtTheirLastAtom) {
  const Bytes mp4 = movie("isom");
  const Bytes mov = movie("qt  ");
  // The unknown atom takes 8 + 100 bytes, and the carved file must stop right before it, hence the
  // 108 taken off the expected size.
  const Bytes unknown_after = concat({movie("mp42"), atom("zzzz", filler(100))});
  const Bytes jp2 = concat({atom("jP  ", {0x0D, 0x0A, 0x87, 0x0A}), ftyp("jp2 ", 20), atom("jp2h", filler(200))});
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"mp4", &format_mov, mp4, "mp4", mp4.size()},
           {"mov", &format_mov, mov, "mov", mov.size()},
           {"3gp", &format_mov, movie("3gp4"), "3gp", movie("3gp4").size()},
           {"an unknown atom ends it", &format_mov, unknown_after, "mp4", unknown_after.size() - 108},
       })
    expect_planted(c);
  // The JPEG 2000 header yields no size, so there is nothing to cut at and the carved file must
  // take in the whole image. Both block sizes are run.
  for (std::uint32_t block : {512u, 4096u}) {
    const Bytes image = followed_by(jp2, block, true);
    EXPECT_EQ(carve_first_file(format_mov, image, block).size, image.size()) << "jp2 has no size " << block;
  }
}

TEST(SmallMediaModules, ExportTypeLibraryAndTrackerModules) {
  Bytes dmp = {0x03, 0x00, 0x01};
  put_bytes(dmp, 3, text_bytes("EXPORT:V10.02.01"));
  put_bytes(dmp, dmp.size(), filler(3000));
  // The signature is 16 bytes long, which places the next four bytes at 16 and the big-endian file
  // size at 20. The filler from 24 brings the data to the stated length: 24 + 1176 = 1200.
  Bytes xpt = text_bytes("XPCOM\nTypeLib\r\n\x1a");
  put_bytes(xpt, 16, {1, 2, 0, 3});
  put_be32_at(xpt, 20, 1200);
  put_bytes(xpt, 24, filler(1176));
  const Bytes xm = xm_module({{100, 200}, {}, {3000}});
  Bytes broken_xm = xm;
  // Everything else equals xm, so the expected size of 0 in the third row comes from this one
  // field.
  put_le32_at(broken_xm, 336 + 29, 262);  // the first instrument's header size, with samples
  for (const PlantedCase& c : std::vector<PlantedCase>{
           {"xpt", &format_xpt, xpt, "xpt", 1200},
           {"xm", &format_xm, xm, "xm", xm.size()},
           {"xm with a wrong instrument header", &format_xm, broken_xm, "xm", 0},
       })
    expect_planted(c);
  for (std::uint32_t block : {512u, 4096u}) {
    // No size is expected for the export either: the carved file is as long as the whole image,
    // not as long as dmp.
    const Bytes image = followed_by(dmp, block, false);
    const Carved carved = carve_first_file(format_dmp, image, block);
    EXPECT_EQ(carved.extension, "dmp");
    EXPECT_EQ(carved.size, image.size());
  }
}

TEST(SmallMediaModules, AnXmInstrumentWithTwoSamplesAdds643Bytes) {
  // The 300 bytes of sample data leave 343 for headers, which in the XM layout is a 263-byte
  // instrument header and two sample headers of 40 bytes each.
  EXPECT_EQ(xm_module({{100, 200}}).size() - xm_module({}).size(), 643u);
  EXPECT_EQ(carve_first_file(format_xm, followed_by(xm_module({{100, 200}}), 512, true), 512).size,
            xm_module({{100, 200}}).size());
}

TEST(SmallMediaModules, AnXmNamingMoreInstrumentsThanItHoldsIsRejected) {
  Bytes xm = xm_module({{100}});
  // The instrument count is raised to 65535 while the data holds one instrument. Looking for the
  // second one fails, and the file is rejected instead of being cut after the first.
  put_le16_at(xm, 72, 65535);
  EXPECT_EQ(carve_first_file(format_xm, followed_by(xm, 512, false), 512).size, 0u);
}
