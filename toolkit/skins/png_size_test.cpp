/*
 * Builds PNG headers by hand, some valid and some with a single defect, and checks both the answer
 * of ReadPngSize and the size it leaves behind.
 */
#include "toolkit/skins/png_size.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A PNG header: signature, then an IHDR chunk of that length with that width and height.
std::string Header(uint32_t length, const char* type, uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // The 0u only holds the place of the chunk type, which replace() writes over bytes 12 to 15.
  for (uint32_t value : {length, 0u, width, height}) {
    // Most significant byte first, as PNG stores integers: 368 becomes 00 00 01 70.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xFF);
  }
  bytes.replace(12, 4, type);
  // Width and height take 8 of the 13 bytes of IHDR data, so 5 more complete it.
  return bytes + std::string(5, '\0');  // depth, colour type and the rest
}

TEST(PngSize, HeaderSizesAndRefusals) {
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
    PngSize size;
  } const cases[] = {
      {"strip of states", Header(13, "IHDR", 92 * 4, 30), true, {368, 30}},
      {"largest the format allows", Header(13, "IHDR", 0x7FFFFFFF, 1), true, {0x7FFFFFFF, 1}},
      {"cut inside the height", Header(13, "IHDR", 16, 16).substr(0, 23), false, {}},
      {"no signature", "GIF89a" + Header(13, "IHDR", 16, 16).substr(6), false, {}},
      {"first chunk not IHDR", Header(13, "tEXt", 16, 16), false, {}},
      {"IHDR of another length", Header(12, "IHDR", 16, 16), false, {}},
      {"no width", Header(13, "IHDR", 0, 16), false, {}},
      {"height past the format", Header(13, "IHDR", 16, 0x80000000u), false, {}},
      {"nothing", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at 0 x 0, so a refused case also proves that nothing was written.
    PngSize size;
    ASSERT_EQ(ReadPngSize(c.bytes, size), c.read);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
  }
}

}  // namespace
