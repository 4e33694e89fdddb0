// Databases, spreadsheets and application data files.
#include <gtest/gtest.h>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"

using namespace formattest;

// The expected sizes in the table below follow from the lengths, page counts and end marks written
// here, so changing one of them means changing its size too.
TEST(Databases, PlantedFilesEndWhereTheirFormatSays) {
  Bytes onecd = {'1', 'C', 'D', 'B', 'M', 'S', 'V', '8', 0x08};
  // Ten pages of 4096 bytes make the 40960 the file is resized to.
  put_le32_at(onecd, 12, 10);
  onecd.resize(40960, 0x31);
  // The '-' selects 24-byte block headers and the 'v' little-endian lengths, which the blocks
  // below must follow.
  Bytes blend = text_bytes("BLENDER-v279");
  // Twenty-two blocks of 24 + 200 bytes lead from 12 to 4940; the last one is cut to 36 data
  // bytes, so the chain lands exactly on 5000.
  for (std::size_t at = 12; at + 24 <= 5000;) {
    Bytes block = text_bytes("DATA");
    put_le32_at(block, 4, static_cast<std::uint32_t>(std::min<std::size_t>(200, 5000 - at - 24)));
    // Reads back the length just stored; two bytes are enough because it never exceeds 200.
    block.resize(24 + (block[4] | block[5] << 8), 0x42);
    put_bytes(blend, at, block);
    at += block.size();
  }
  // The end block must sit where the chain stops. Its 24-byte header counts as part of the file,
  // hence 5024.
  put_bytes(blend, 5000, text_bytes("ENDB"));
  blend.resize(5024, 0);
  Bytes ab = {'L', 'J', 0x1A, 0x00};
  // A record's length includes its 8-byte header: 8 + 92 is 100, and 8 + 42 in the next record is
  // 50, so the chain reaches 150.
  put_be32_at(ab, 4, 100);
  put_bytes(ab, 8, filler(92));
  put_bytes(ab, 100, {'L', 'J', 0x0A, 0x00});
  put_be32_at(ab, 104, 50);
  put_bytes(ab, 108, filler(42));
  put_bytes(ab, 150, {'L', 'J', 0x0A, 0x00, 0, 0, 0, 4});  // length 4: the file ends here
  Bytes d2s = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0, 0, 0};
  put_le32_at(d2s, 8, 900);
  d2s.resize(900, 0x21);
  // 0x18 is 24, the length of the text that follows it.
  Bytes gp5 = {0x18};
  put_bytes(gp5, 1, text_bytes("FICHIER GUITAR PRO v5.00"));
  put_bytes(gp5, gp5.size(), filler(600));
  // This 13-byte trailer is what the cut copy below loses.
  put_bytes(gp5, gp5.size(), {0, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0, 0, 0});
  // A GTA San Andreas save for the XBOX: "BLOCKL" and its version bytes at 20, a fixed length.
  Bytes xsv = filler(20);
  put_bytes(xsv, 20, {'B', 'L', 'O', 'C', 'K', 'L', 0xDC, 0x1D, 0x64});
  xsv.resize(202772, 0x17);
  const PlantedCase cases[] = {
      {"xsv", &format_xsv, xsv, "xsv", 202772},
      {"1C", &format_1cd, onecd, "1cd", 40960},     {"blend little-endian 64-bit", &format_blend, blend, "blend", 5024},
      {"address book", &format_ab, ab, "ab", 150},  {"d2s", &format_d2s, d2s, "d2s", 900},
      {"gp5", &format_gp5, gp5, "gp5", gp5.size()},
  };
  for (const PlantedCase& c : cases) expect_planted(c);
  // Without the trailer no end can be found, and the expected result is size 0 rather than a file
  // of a guessed length.
  Bytes gp5_cut = gp5;
  gp5_cut.resize(gp5.size() - 13);
  EXPECT_EQ(carve_first_file(format_gp5, gp5_cut, 512).size, 0u) << "gp5 without its trailer";
}

TEST(Databases, HeaderFields) {
  const auto access = [](const char* engine) {
    Bytes b = {0x00, 0x01, 0x00, 0x00};
    put_bytes(b, 4, text_bytes(std::string("Standard ") + engine + " DB"));
    b.push_back(0);
    return b;
  };
  // The text before the version is 16 bytes long, so the version lands at 16, where the header
  // test compares it with 1.19 to choose between atd and amd.
  const auto alphacam = [](const char* version) {
    Bytes b = text_bytes("Licom-APS File V");
    put_bytes(b, 16, text_bytes(version));
    return b;
  };
  // The signature stops after "professionalDisc", so the ":edl" here shows that the text behind it
  // does not matter.
  Bytes bim = {0x00, 0x1F, 0x01, 0x34};
  put_bytes(bim, 4, text_bytes("urn:schemas-professionalDisc:edl"));
  Bytes xfi = filler(16);
  put_bytes(xfi, 16, text_bytes(", Fuel Air Spark Technologies   "));
  Bytes apa = {0, 0, 0, 0x20, 'f', 't', 'y', 'p'};
  put_bytes(apa, 8, text_bytes("com.apa.Document"));
  Bytes edb(512, 0);
  put_bytes(edb, 4, {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0x00, 0x00});
  // The Ahnenblatt text is given its length, 18, because the zero byte after "dbf" would otherwise
  // end the string there.
  expect_headers({
      {"Jet", &format_mdb, access("Jet"), "mdb"},
      {"ACE", &format_accdb, access("ACE"), "accdb"},
      {"AlphaCAM 1.19", &format_amd, alphacam("1.19"), "atd"},
      {"AlphaCAM 2.00", &format_amd, alphacam("2.00"), "amd"},
      {"wk4", &format_wks, {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00}, "wk4"},
      {"sqlite", &format_sqlite, text_bytes("SQLite format 3"), "sqlite"},
      {"ahn", &format_ahn, text_bytes(std::string("dbf\0    AHNENBLATT", 18)), "ahn"},
      {"edb", &format_edb, edb, "edb"},
      {"Armory wallet", &format_wallet, {0xBA, 'W', 'A', 'L', 'L', 'E', 'T', 0x00, 1, 0, 0, 0}, "wallet"},
      {"Turbo Tax", &format_tax, {'T', 'T', 'F', 'N', 1, 1, 0, 0}, "tax"},
      {"Wink", &format_wnk, {'R', 'P', 'K', 'W', 'I', 2, 0, 0}, "wnk"},
      {"binvox", &format_binvox, text_bytes("#binvox 1\ndim 32 32 32\ntranslate 0 0 0\nscale 1\ndata\n"), "binvox"},
      {"Broadcast Interface Module", &format_bim, bim, "bim"},
      {"XFI", &format_xfi, xfi, "xfi"},
      {"APA Style Helper", &format_apa, apa, "apa"},
      {"Comic Life", &format_comicdoc, text_bytes("fLmC0001\x01\x00"), "comicdoc"},
      {"Canon catalog", &format_ctg, text_bytes("C:\\DCIM\\100CANON\\"), "ctg"},
  });
  // The shadow header page at 4096 of an edb being carved is no new file; one at 8192 is.
  format_tally edb_tally{};
  // Both calls pass the same header bytes; only the size reached by the file in progress differs,
  // so that alone decides the answer.
  file_recovery current = in_progress(format_edb, 4096, &edb_tally);
  EXPECT_FALSE(test_header(format_edb, edb, &current).found);
  current.file_size = 8192;
  EXPECT_TRUE(test_header(format_edb, edb, &current).found);
}
