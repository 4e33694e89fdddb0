// Pictures, drawings, fonts and graphic resources built byte by byte: what each header test
// accepts, where the chunk and record walks end the file, and the finish checks.
#include <gtest/gtest.h>

#include "engine/formats/format_helpers.h"
#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"

using namespace formattest;

namespace {

// Builds small files from field values and drives the format modules at four depths: the header
// test alone, a whole carve of a planted file, one data check on the first block, and the finish
// check on the bytes written. The expected sizes are worked out from the builders' layouts, so a
// changed offset or filler length in a builder changes the numbers in the tests below. Bodies are
// mostly filler, since the checks look at structure and not at picture content.
Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes b;
  put_be32_at(b, 0, static_cast<std::uint32_t>(data.size()));
  put_bytes(b, 4, text_bytes(type));
  put_bytes(b, 8, data);
  put_bytes(b, b.size(), {0x12, 0x34, 0x56, 0x78});  // CRC (not checked)
  return b;
}

// A PNG signature, a 13-byte IHDR, the chunks given, then IEND.
Bytes png_file(const std::vector<Bytes>& chunks = {}) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  put_bytes(b, b.size(), png_chunk("IHDR", filler(13)));
  for (const Bytes& c : chunks) put_bytes(b, b.size(), c);
  // An empty chunk still takes 12 bytes (length, type, CRC), so a file with no extra chunks is 8 +
  // 25 + 12 = 45 bytes.
  put_bytes(b, b.size(), png_chunk("IEND", {}));
  return b;
}

// GIF with a global colour table (screen flags 0xF7: 768 bytes), one image of two sub-blocks and
// the trailer.
Bytes gif_file() {
  Bytes b = text_bytes("GIF89a");
  put_le16_at(b, 6, 16);
  put_le16_at(b, 8, 16);
  // The top bit of 0xF7 says that a colour table follows, and its low three bits, 7, give 3 x 2^(7
  // + 1) = 768 bytes. The first block therefore starts at 13 + 768 = 781.
  put_bytes(b, 10, {0xF7, 0, 0});
  put_bytes(b, 13, filler(768));
  put_bytes(b, b.size(), {0x21, 0xF9, 4, 1, 2, 3, 4, 0});  // graphic control extension
  // The flag byte 0x00 means no local colour table, so the LZW code size, 8, follows the
  // descriptor directly and the sub-blocks come next.
  put_bytes(b, b.size(), {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0x00, 8});
  // Sub-blocks of 5 and 3 bytes, each after its length byte; the length of 0 ends the chain.
  put_bytes(b, b.size(), {5, 1, 2, 3, 4, 5, 3, 1, 2, 3, 0});
  b.push_back(0x3B);
  return b;
}

// The size must be at least 18, or the unsigned filler length wraps. The pixel offset stays 54
// whatever the sizes, so a size of 50 makes a bitmap whose pixels start past its end.
Bytes bmp_file(std::uint32_t dib_header_size, std::uint32_t size) {
  Bytes b = text_bytes("BM");
  put_le32_at(b, 2, size);
  put_le32_at(b, 6, 0);
  put_le32_at(b, 10, 54);
  put_le32_at(b, 14, dib_header_size);
  put_bytes(b, 18, filler(size - 18));
  return b;
}

// One directory entry, so the image starts at 6 + 16 = 22 and the file is 22 + image_size bytes
// long.
Bytes ico_file(std::uint8_t width, std::uint32_t image_size) {
  Bytes b = {0, 0, 1, 0, 1, 0, width, width, 0, 0};
  put_le16_at(b, 10, 1);
  put_le16_at(b, 12, 32);
  put_le32_at(b, 14, image_size);
  put_le32_at(b, 18, 22);
  put_bytes(b, 22, filler(image_size));
  return b;
}

// The size counts the record's own 8 bytes of type and length. A size of 8 or less adds no body,
// and the field still holds the number given.
Bytes emf_record(std::uint32_t type, std::uint32_t size) {
  Bytes b;
  put_le32_at(b, 0, type);
  put_le32_at(b, 4, size);
  if (size > 8) put_bytes(b, 8, filler(size - 8, static_cast<std::uint8_t>(type)));
  return b;
}

// An EMF header record (108 bytes), the records given, then the end-of-file record (20 bytes).
Bytes emf_file(const std::vector<Bytes>& records) {
  Bytes b = emf_record(1, 108);
  put_bytes(b, 40, text_bytes(" EMF"));
  // The header's own file size field is deliberately not the real length: the planted file below
  // is expected to end at 1344 bytes, where its records end, not at 5000.
  put_le32_at(b, 48, 5000);
  put_le16_at(b, 58, 0);
  for (const Bytes& r : records) put_bytes(b, b.size(), r);
  put_bytes(b, b.size(), emf_record(14, 20));
  return b;
}

// Writes value as an nbits-bit field at bit position *bit (most significant bit first).
void put_bits(Bytes& b, std::uint32_t* bit, std::uint32_t nbits, std::int64_t value) {
  for (std::uint32_t k = 0; k < nbits; ++k, ++*bit) {
    // New bytes start as zero, so only the 1 bits have to be written.
    if (b.size() <= *bit / 8) b.resize(*bit / 8 + 1, 0);
    // The cast gives a negative value its two's complement bits, of which the low nbits are
    // written: -8000 in 15 bits goes out as 24768.
    if ((static_cast<std::uint64_t>(value) >> (nbits - 1 - k)) & 1) b[*bit / 8] |= 0x80 >> (*bit % 8);
  }
}

// The rectangle takes 5 + 4 x 15 = 65 bits, so 9 bytes, and ends at 17: size must be at least
// that, or the filler length wraps. Fields of 15 bits hold -16384 to 16383, and coordinates have
// to stay within it.
Bytes swf_file(std::int64_t x_min, std::int64_t x_max, std::int64_t y_min, std::int64_t y_max, std::uint32_t size) {
  Bytes b = {'F', 'W', 'S', 10};
  put_le32_at(b, 4, size);
  Bytes rectangle;
  std::uint32_t bit = 0;
  put_bits(rectangle, &bit, 5, 15);
  for (std::int64_t v : {x_min, x_max, y_min, y_max}) put_bits(rectangle, &bit, 15, v);
  put_bytes(b, 8, rectangle);
  put_bytes(b, b.size(), filler(size - b.size()));
  return b;
}

// A TrueType offset table of `tables` tables; table k lies at 12 + 16 x tables + 100 x k and is
// 97 bytes long, so the file ends at the last table's end rounded up to 4.
Bytes ttf_file(std::uint16_t tables, std::uint16_t search_range, std::uint16_t selector, std::uint16_t shift) {
  Bytes b = {0, 1, 0, 0};
  put_be16_at(b, 4, tables);
  put_be16_at(b, 6, search_range);
  put_be16_at(b, 8, selector);
  put_be16_at(b, 10, shift);
  const std::uint32_t first = 12 + 16u * tables;
  for (std::uint32_t k = 0; k < tables; ++k) {
    put_bytes(b, 12 + 16 * k, text_bytes("tab"));
    b[12 + 16 * k + 3] = static_cast<std::uint8_t>('a' + k);
    put_be32_at(b, 12 + 16 * k + 8, first + 100 * k);
    put_be32_at(b, 12 + 16 * k + 12, 97);
  }
  // The filler is 100 bytes per table, so it covers the last table's 97 bytes and its 3 of
  // padding. With 16 tables the data starts at 268, the last table ends at 268 + 1500 + 97 = 1865
  // and the file at 1868.
  put_bytes(b, first, filler(100 * (tables - 1u) + 100));
  return b;
}

// A PSD header (w x h, channels, depth) and the sections' lengths; each section holds that many
// filler bytes (a length past 64 KiB: none).
Bytes psd_file(std::uint32_t width, std::uint32_t height, std::uint16_t channels, std::uint16_t depth,
               const std::vector<std::uint32_t>& sections) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  put_be16_at(b, 12, channels);
  put_be32_at(b, 14, height);
  put_be32_at(b, 18, width);
  put_be16_at(b, 22, depth);
  put_be16_at(b, 24, 3);
  for (std::uint32_t length : sections) {
    put_be32_at(b, b.size(), length);
    if (length <= 65536) put_bytes(b, b.size(), filler(length));
  }
  return b;
}

// The answer of the file's data check on its first block (as the pass calls it: the header block
// is the current one), and the record afterwards.
int first_block_answer(const format_descriptor& format, const Bytes& file, std::uint32_t block, file_recovery* record) {
  HeaderAnswer answer = test_header(format, file);
  // An EXPECT, because ASSERT macros return without a value and this function returns an int.
  EXPECT_TRUE(answer.found);
  *record = answer.fresh;
  // A data check gets two blocks, the earlier one first. At the header there is no earlier one, so
  // that half stays zero and the file starts at buffer + block, the place data_check_psd_header
  // reads from.
  Bytes buffer(2 * std::size_t{block}, 0);
  // At most one block is copied; a shorter file leaves zeros after it.
  std::copy(file.begin(), file.begin() + std::min<std::size_t>(block, file.size()), buffer.begin() + block);
  return record->data_check(buffer.data(), 2 * block, record);
}

}  // namespace

// Most near misses are an accepted header with one thing changed, so that a single check is on
// trial. The TrueType case with selector 3 still has a range and shift that add up, 128 + 128 = 16
// x 16, and fails only because the logarithm of 16 is 4.
TEST(Images, HeaderTestsAcceptTheirFormatsAndRefuseNearMisses) {
  Bytes dwg = text_bytes("AC1023");
  dwg.resize(11, 0);
  Bytes bad_dwg = text_bytes("AC1099");
  bad_dwg.resize(11, 0);
  Bytes x3f = text_bytes("FOVb");
  // Writing at 36 makes the header exactly 40 bytes, the least header_test_x3f takes.
  put_le32_at(x3f, 36, 90);
  Bytes x3f_tilted = x3f;
  put_le32_at(x3f_tilted, 36, 45);
  Bytes cdt = filler(12);
  put_bytes(cdt, 12, text_bytes("CONCEPT"));
  // The three headers differ only in their first byte, which decides between the extensions.
  Bytes cdl = cdt, cdd = cdt;
  cdl[0] = 0xEE;
  cdd[0] = 0xEF;
  Bytes dsc(1024, 0);
  put_bytes(dsc, 588, text_bytes("MLT"));
  Bytes crw = text_bytes("II");
  put_bytes(crw, 6, text_bytes("HEAPCCDR"));
  Bytes ado = {0, 1};
  put_bytes(ado, 44, {5, 'B', 'l', 'a', 'c', 'k', 0, 0});
  Bytes wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
  Bytes wmf_busy = wmf;
  // A non-zero byte at 16 is the one thing header_test_wmf refuses in a header of full length.
  put_bytes(wmf_busy, 16, {1, 0});
  Bytes abr = {0, 1};
  put_bytes(abr, 2, {0x00, 0x02, 0x38, 0x42, 0x49, 0x4D, 0x73, 0x61, 0x6D, 0x70, 0x00});
  Bytes dpx = text_bytes("XPDSxxxxV1.0");
  dpx.resize(16, 0);
  put_le32_at(dpx, 16, 4000);
  Bytes dpx_v2 = dpx;
  dpx_v2[9] = '2';
  Bytes cws = {'C', 'W', 'S', 10, 0, 0, 1, 0, 0x78, 0xDA};
  Bytes cws_stored = cws;
  // Only the low four bits of this byte are tested: 0x78 gives the 8 that is wanted, 0x00 does
  // not.
  cws_stored[8] = 0x00;
  const std::vector<HeaderCase> cases = {
      {"png", &format_png, png_file(), "png"},
      {"mng", &format_png, {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "mng"},
      {"jng", &format_png, {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "jng"},
      {"gif87a", &format_gif, text_bytes("GIF87a"), "gif"},
      {"gif89a", &format_gif, gif_file(), "gif"},
      {"bmp with a 40-byte DIB header", &format_bmp, bmp_file(40, 600), "bmp"},
      {"bmp with a 124-byte DIB header", &format_bmp, bmp_file(124, 600), "bmp"},
      {"bmp with a 41-byte DIB header", &format_bmp, bmp_file(41, 600), ""},
      {"bmp whose pixels start past its end", &format_bmp, bmp_file(40, 50), ""},
      {"ico 32x32", &format_ico, ico_file(32, 100), "ico"},
      {"ico 8x8", &format_ico, ico_file(8, 100), ""},
      {"emf", &format_emf, emf_file({}), "emf"},
      {"dpx little-endian", &format_dpx, dpx, "dpx"},
      {"dpx 2.0", &format_dpx, dpx_v2, ""},
      {"x3f turned 90", &format_x3f, x3f, "x3f"},
      {"x3f turned 45", &format_x3f, x3f_tilted, ""},
      {"xcf file", &format_xcf, text_bytes("gimp xcf file"), "xcf"},
      {"xcf v", &format_xcf, text_bytes("gimp xcf v011"), "xcf"},
      {"djv", &format_djv, text_bytes("AT&TFORM"), "djv"},
      {"swf rectangle 0 11000 0 8000", &format_swf, swf_file(0, 11000, 0, 8000, 200), "swf"},
      {"swf rectangle from x 5", &format_swf, swf_file(5, 11000, 0, 8000, 200), ""},
      {"swf rectangle of negative height", &format_swf, swf_file(0, 11000, 0, -8000, 200), ""},
      {"compressed swf", &format_swf, cws, "swc"},
      {"compressed swf not deflated", &format_swf, cws_stored, ""},
      {"abr", &format_abr, abr, "abr"},
      {"asl", &format_asl, {0x00, 0x02, 0x38, 0x42, 0x53, 0x4C, 0x00, 0x03, 0x00}, "asl"},
      {"csh", &format_csh, {'c', 'u', 's', 'h', 0, 0, 0, 2, 0, 0}, "csh"},
      {"wpb", &format_wpb, {'W', 'P', 'B', '2', 0, 0, 0, 0}, "wpb"},
      {"psd", &format_psd, psd_file(10, 10, 3, 8, {0, 0, 0}), "psd"},
      {"psd version 2", &format_psd, {'8', 'B', 'P', 'S', 0, 2}, ""},
      {"crw", &format_crw, crw, "crw"},
      {"crw without its heap", &format_crw, text_bytes("II*"), ""},
      {"xv", &format_xv, text_bytes("P7 332\n"), "xv"},
      {"cdt", &format_cdt, cdt, "cdt"},
      {"cdl", &format_cdt, cdl, "cdl"},
      {"cdd", &format_cdt, cdd, "cdd"},
      {"dsc", &format_dsc, dsc, "dsc"},
      {"ttf of 16 tables", &format_ttf, ttf_file(16, 256, 4, 0), "ttf"},
      {"ttf of 16 tables, selector 3", &format_ttf, ttf_file(16, 128, 3, 128), ""},
      {"ttf of 11 tables", &format_ttf, ttf_file(11, 128, 3, 48), "ttf"},
      {"vfb", &format_vfb, {0x1A, 'W', 'L', 'F', '1', '0', 3, 0}, "vfb"},
      {"wmf placeable", &format_wmf, wmf, "wmf"},
      {"wmf in memory", &format_wmf, {1, 0, 9, 0, 0, 3}, "wmf"},
      {"wmf with bytes at 16", &format_wmf, wmf_busy, ""},
      {"dwg AC1023", &format_dwg, dwg, "dwg"},
      {"dwg AC1099", &format_dwg, bad_dwg, ""},
      {"asm", &format_asm, text_bytes("#UGC:2 ASSEMBLY "), "asm"},
      {"drw", &format_drw, text_bytes("#UGC:2 DRAWING"), "drw"},
      {"tph", &format_tph, text_bytes("#UGC:2 MFG_TOOL_PATH"), "tph"},
      {"ado", &format_ado, ado, "ado"},
      {"acb", &format_acb, {'8', 'B', 'C', 'B', 0, 1, 0x0B}, "acb"},
  };
  expect_headers(cases);
}

TEST(Images, PlantedFilesEndWhereTheirFormatSays) {
  // The IEND chunk's CRC lies in the second 512-byte block: 8 + 25 + 469 + 12 = 514.
  const Bytes png_across_blocks = png_file({png_chunk("tEXt", filler(457))});
  Bytes djv = text_bytes("AT&TFORM");
  // This length counts from offset 12, so the file ends at 12 + 3000 = 3012.
  put_be32_at(djv, 8, 3000);
  put_bytes(djv, 12, filler(3000));
  Bytes dpx = text_bytes("SDPXxxxxV1.0");
  dpx.resize(16, 0);
  // Here the field holds the whole file's size, header included: 20 + 4980 = 5000.
  put_be32_at(dpx, 16, 5000);
  put_bytes(dpx, 20, filler(4980));
  // The PNG chunk type with a digit ends the walk: the file keeps that 22-byte chunk, 8 + 25 + 22
  // = 55, but not the 12-byte IEND after it, which would make 67.
  const std::vector<PlantedCase> cases = {
      {"png 45", &format_png, png_file(), "png", 45},
      {"png chunk type with a digit", &format_png, png_file({png_chunk("ab1D", filler(10))}), "png", 55},
      {"png end chunk across blocks", &format_png, png_across_blocks, "png", 514},
      {"gif F7", &format_gif, gif_file(), "gif", gif_file().size()},
      {"bmp", &format_bmp, bmp_file(40, 2000), "bmp", 2000},
      {"ico", &format_ico, ico_file(48, 1000), "ico", 1022},
      {"emf", &format_emf, emf_file({emf_record(27, 16), emf_record(76, 1200)}), "emf", 108 + 16 + 1200 + 20},
      {"djv", &format_djv, djv, "djv", 3012},
      {"dpx", &format_dpx, dpx, "dpx", 5000},
      {"swf", &format_swf, swf_file(0, 11000, 0, 8000, 3000), "swf", 3000},
      {"ttf of 16 tables", &format_ttf, ttf_file(16, 256, 4, 0), "ttf", 12 + 256 + 1500 + 100},
  };
  for (const PlantedCase& c : cases) expect_planted(c);
}

TEST(Images, GifEndsAtItsTrailerWhateverFollowsInTheBlock) {
  Bytes image = gif_file();
  const std::size_t size = image.size();
  put_bytes(image, size, {0x00, 0x3B, 0x00, 0x3B});  // trailer bytes again, after the end
  image.resize(8192, 0);
  // The GIF is 812 bytes long, so its trailer lies in the second block at 512 and in the first at
  // 4096; the walk has to work both across a block edge and within a block.
  for (std::uint32_t block : {512u, 4096u}) EXPECT_EQ(carve_first_file(format_gif, image, block).size, size) << block;
}

TEST(Images, ChainWalksAnswerAsTheirFormatSays) {
  struct Case {
    const char* name;
    const format_descriptor* format;
    Bytes file;
    int answer;
  };
  Bytes gif_unknown_block = gif_file();
  gif_unknown_block[781] = 0x00;  // where the first introducer belongs
  Bytes emf_record_of_6 = emf_file({});
  // The record after the 108-byte header has its size field 4 bytes in. A size of 6 cannot even
  // hold the record's own type and size.
  put_le32_at(emf_record_of_6, 108 + 4, 6);
  // The PSD length FFFFFFFC is one above LARGEST_SECTION_LENGTH, FFFFFFFB, so pass_section ends
  // the file instead of moving on.
  const Case cases[] = {
      {"gif block byte 00", &format_gif, gif_unknown_block, 0},
      {"gif", &format_gif, gif_file(), DATA_CHECK_END},
      {"emf record of 6", &format_emf, emf_record_of_6, 0},
      {"emf", &format_emf, emf_file({}), DATA_CHECK_END},
      {"psd section length FFFFFFFC", &format_psd, psd_file(10, 10, 3, 8, {0xFFFFFFFC}), DATA_CHECK_END},
      {"psd after its three sections", &format_psd, psd_file(10, 10, 3, 8, {4, 8, 12}), DATA_CHECK_GROW},
  };
  for (const Case& c : cases) {
    file_recovery record{};
    EXPECT_EQ(first_block_answer(*c.format, c.file, 4096, &record), c.answer) << c.name;
  }
  file_recovery passed{};
  // One call passes all three sections, since each check calls the next: calculated_size goes from
  // 26 to 34, 46 and 62. The layer step then clears file_check, which the record has to show.
  first_block_answer(format_psd, psd_file(10, 10, 3, 8, {4, 8, 12}), 4096, &passed);
  EXPECT_EQ(passed.file_check, nullptr) << "a PSD past its sections keeps every block written";
}

TEST(Images, PsdCutBeforeItsLayersEndsAfterItsImageData) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t channels, depth;
    std::uint64_t size;
  };
  // Colour data of 0 and resources of 470 bytes put the layer section's length at 504, too near
  // the 512-byte block's end to be read: the file ends at the next header, 1024 bytes in.
  const Case cases[] = {
      {"10 x 10 RGB", 10, 10, 3, 8, 504 + 300},
      // 65536 x 65536 x 4 x 16 / 8 = 2^35 bytes: in 32 bits the product wraps to 0.
      {"2^35 bytes of image data", 65536, 65536, 4, 16, 1024},
  };
  for (const Case& c : cases) {
    file_recovery record{};
    const Bytes file = psd_file(c.width, c.height, c.channels, c.depth, {0, 470});
    // This call must come before each finish check: it moves calculated_size to 504 and sets the
    // image data size that file_check_psd reads from a variable shared by all PSD files.
    EXPECT_EQ(first_block_answer(format_psd, file, 512, &record), DATA_CHECK_GROW) << c.name;
    // The first case is cut from 1024 to 504 + 300 = 804 bytes. In the second the end lies far
    // past 1024, so nothing is cut; a product wrapped to 0 would have cut it to 504.
    EXPECT_EQ(finish_check(record, followed_by(file, 512, false, 1)), c.size) << c.name;
  }
  file_recovery short_file{};
  first_block_answer(format_psd, psd_file(10, 10, 3, 8, {0, 470}), 512, &short_file);
  // 400 bytes are fewer than the 504 already passed, so the file check sets the size to 0.
  EXPECT_EQ(finish_check(short_file, filler(400)), 0u) << "shorter than its sections";
}

TEST(Images, FinishChecksKeepTheFileUpToItsFooter) {
  struct Case {
    const char* name;
    const format_descriptor* format;
    Bytes written;
    std::uint64_t size;
  };
  Bytes crw = text_bytes("II");
  put_bytes(crw, 6, text_bytes("HEAPCCDR"));
  // A constant body keeps the marker bytes from turning up by chance.
  put_bytes(crw, 14, Bytes(200, 0x55));
  // The end is 12 bytes after the two-byte marker: 100 + 2 + 12 = 114.
  put_bytes(crw, 100, {0x0A, 0x30});
  put_bytes(crw, 214, {0x0A, 0x30});  // within the last 12 bytes: not the end
  crw.resize(224, 0);
  Bytes asm_file = text_bytes("#UGC:2 ASSEMBLY \nbody\n#END_OF_UGC\n");
  // Taken before the zero padding, so the expected size includes the line feed after the end
  // marker.
  const std::size_t asm_size = asm_file.size();
  asm_file.resize(600, 0);
  Bytes vfb = {0x1A, 'W', 'L', 'F', '1', '0', 3, 0};
  put_bytes(vfb, 8, filler(300));
  put_bytes(vfb, 308, {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
  // The footer's 9 bytes end at 308 + 9 = 317; the zeros added next must be cut off again.
  const std::size_t vfb_size = vfb.size();
  vfb.resize(1000, 0);
  Bytes cws = {'C', 'W', 'S', 10, 0, 0, 0, 0, 0x78, 0xDA};
  put_le32_at(cws, 4, 100000);  // the uncompressed length
  // Both compressed movies are 10 + 2990 = 3000 bytes. A length field of 100000 lies past the end
  // and changes nothing, while one of 2000 cuts the file.
  put_bytes(cws, 10, filler(2990));
  Bytes cws_long = cws;
  put_le32_at(cws_long, 4, 2000);
  const Case cases[] = {
      {"crw", &format_crw, crw, 114},
      {"asm keeps its line end", &format_asm, asm_file, asm_size},
      {"vfb", &format_vfb, vfb, vfb_size},
      {"vfb without its footer", &format_vfb, Bytes(vfb.begin(), vfb.begin() + 300), 0},
      {"compressed swf shorter than its length field", &format_swf, cws, 3000},
      {"compressed swf longer than its length field", &format_swf, cws_long, 2000},
  };
  for (const Case& c : cases) {
    // No data check runs here: the record goes straight from the header test to the finish, so the
    // sizes come from the file checks alone.
    const HeaderAnswer answer = test_header(*c.format, c.written);
    // Stops the test on a refusal, since the next line uses the record that the header test filled
    // in.
    ASSERT_TRUE(answer.found) << c.name;
    EXPECT_EQ(finish_check(answer.fresh, c.written), c.size) << c.name;
  }
}

TEST(Images, SolidWorksPreviewIsNotANewFile) {
  for (const char* extension : {"sld", "sldprt", "doc"}) {
    format_tally tally{};
    file_recovery current = in_progress(format_doc, 8192, &tally);
    // All three rounds use the same format and position, so the extension of the file in progress
    // is the only thing that can change the answer.
    current.extension = extension;
    // Compared as a std::string, because == on two char pointers would compare addresses.
    const bool own_file = std::string(extension) == "doc";
    EXPECT_EQ(test_header(format_png, png_file(), &current).found, own_file) << extension;
  }
}
