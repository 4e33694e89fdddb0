// Pixel checks of every skin class on the small test images (see
// resources/toolkit-test/make_images.py for their colours).
#include <gtest/gtest.h>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/skins/bitmap_skins.h"
#include "toolkit/skins/item_states.h"
#include "toolkit/skins/skin_pool.h"

using kvtest::Canvas;

namespace {

// Pixels are compared as 0xRRGGBB, the reverse of COLORREF's byte order: blue over white at half
// alpha reads 0x7F7FFF below.
constexpr uint32_t kWhite = 0xFFFFFF;
// One colour for each 16-pixel sub-image of bitmap 201, left to right, so x = 60 of the whole
// bitmap falls in the last one.
constexpr uint32_t kStrip[] = {0x909090, 0x80C0F0, 0x2050A0, 0xD8D8D8};
constexpr uint32_t kFrameBorder = 0x204080;
constexpr uint32_t kHorzMiddle[] = {0x7090B0, 0x60A0E0, 0x3060A0, 0xB0B0B0};
constexpr uint32_t kButtonFaces[] = {0x3A7BD5, 0x5A9BF5, 0x1A5BB5, 0xA0A0A0};

// Halves each channel. The mask clears the bit that the shift carries into the next channel down:
// 0x010000 would otherwise give 0x008000 instead of 0. For 0x7090B0 the result is 0x384858, the
// colour of the stretched image's ends.
uint32_t Halved(uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

// The skin pool is shared by the whole process, so it is rebuilt before each test; a test may
// empty or replace it without disturbing the next.
class Skins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last four entries serve the pool test: a name defined twice, a skin without a name and
    // an element no class has.
    ASSERT_TRUE(BuildSkinsFromXml(
        "<skins>"
        "<imglst name=\"strip\" src=\"201\" subwidth=\"16\"/>"
        "<imglst name=\"whole\" src=\"201\"/>"
        "<imglst name=\"masked\" src=\"204\" mode=\"mask\"/>"
        "<imglst name=\"alpha\" src=\"205\" mode=\"alpha\" subwidth=\"8\"/>"
        "<imglst name=\"alpha24\" src=\"201\" mode=\"alpha\" subwidth=\"16\"/>"
        "<imgframe name=\"frame\" src=\"202\" left=\"4\" top=\"4\" crbg=\"FF0000\"/>"
        "<imgframe name=\"sides\" src=\"202\" left=\"4\" top=\"4\" crbg=\"FF0000\" part=\"middle\"/>"
        "<imgframe name=\"nobitmap\" left=\"4\" top=\"4\" crbg=\"FF0000\"/>"
        "<imghorzex name=\"horz\" src=\"203\" left=\"4\" subwidth=\"40\" top=\"9\"/>"
        "<button name=\"face\" bg=\"EEEEEE\" border=\"102030\" bgup=\"FF0000\" bgdown=\"FF0000\""
        " bguphover=\"00FF00\" bgdownhover=\"00FF00\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/>"
        "<gradation name=\"vert\" from=\"000000\" to=\"FFFFFF\" direction=\"vert\" size=\"10\"/>"
        "<gradation name=\"horzgrad\" from=\"000000\" to=\"FFFFFF\"/>"
        "<png name=\"buttons\" src=\"301\" subwidth=\"80\"/>"
        "<png name=\"logo\" src=\"303\"/>"
        "<imglst name=\"twice\" src=\"201\"/>"
        "<gradation name=\"twice\" from=\"000000\" to=\"000000\"/>"
        "<imglst src=\"201\"/>"
        "<sparkle name=\"unknown\"/>"
        "</skins>"));
  }

  // The assertion returns from this helper only, before the null pointer is used; the calling test
  // is marked failed but goes on.
  static void Draw(const char* skin, Canvas& canvas, const RECT& rect, int state) {
    CBkSkinBase* found = FindSkin(skin);
    ASSERT_NE(found, nullptr) << skin;
    found->DrawSkin(canvas.dc(), rect, state);
  }
};

TEST_F(Skins, StripDrawsTheStatesSubImage) {
  for (int state = 0; state < 4; ++state) {
    // The sub-image covers x = 10 to 25, so 15 lies inside it and 30 outside, although the
    // rectangle reaches to 70.
    Canvas canvas(80, 30);
    Draw("strip", canvas, RECT{10, 10, 70, 30}, state);
    EXPECT_EQ(canvas.pixel(15, 15), kStrip[state]) << state;
    EXPECT_EQ(canvas.pixel(30, 15), kWhite) << "one sub-image only";
  }
  Canvas whole(80, 30);
  // -1 is kWholeImageState. The rectangle is 10 wide, yet all 64 pixels of the bitmap are drawn,
  // so x = 60 shows the fourth colour.
  Draw("strip", whole, RECT{0, 0, 10, 10}, -1);
  EXPECT_EQ(whole.pixel(60, 5), kStrip[3]);
  // Without a sub-image width only the whole image can be drawn.
  Canvas none(80, 30);
  Draw("whole", none, RECT{0, 0, 80, 30}, 1);
  EXPECT_EQ(none.inked_pixels(), 0);
  EXPECT_EQ(FindSkin("strip")->SkinSize().cx, 16);
  EXPECT_EQ(FindSkin("whole")->SkinSize().cx, 64);
  EXPECT_FALSE(FindSkin("strip")->IsStateless());
  EXPECT_TRUE(FindSkin("whole")->IsStateless());
}

TEST_F(Skins, MaskColourLeavesTheDestination) {
  Canvas canvas(16, 16);
  Draw("masked", canvas, RECT{0, 0, 16, 16}, -1);
  EXPECT_EQ(canvas.pixel(1, 1), kWhite);
  EXPECT_EQ(canvas.pixel(7, 7), 0x00C000u);
  // An unknown mode word is refused and the earlier one stays.
  CBkImageSkin skin;
  // A skin outside the pool is enough here, since only the stored mode is checked and nothing is
  // drawn.
  EXPECT_EQ(skin.ApplyAttribute("mode", "mask", true), S_OK);
  EXPECT_EQ(skin.ApplyAttribute("mode", "glow", true), E_FAIL);
  EXPECT_EQ(skin.image.mode, ImageDrawMode::kMask);
}

TEST_F(Skins, AlphaModeBlendsStraightAlpha) {
  Canvas opaque(20, 10), half(20, 10), not32(20, 20);
  // The skin's sub-images are 8 wide: state 0 is opaque red and state 1 is blue at alpha 128.
  Draw("alpha", opaque, RECT{0, 0, 8, 8}, 0);
  Draw("alpha", half, RECT{0, 0, 8, 8}, 1);
  Draw("alpha24", not32, RECT{0, 0, 16, 16}, 0);
  EXPECT_EQ(opaque.pixel(3, 3), 0xFF0000u);
  // Blue at alpha 128 over white: (0 * 128 + 255 * 127) / 255 for red and green.
  EXPECT_EQ(half.pixel(3, 3), 0x7F7FFFu);
  // Past the 8-pixel sub-image, so the canvas must be untouched.
  EXPECT_EQ(half.pixel(12, 3), kWhite);
  EXPECT_EQ(not32.inked_pixels(), 0) << "only 32-bit bitmaps blend";
}

TEST_F(Skins, FrameCornersEdgesAndCentre) {
  Canvas canvas(50, 50);
  // The right and bottom of a RECT are exclusive, so the frame covers 10 to 39 and its last border
  // pixel is at 39.
  Draw("frame", canvas, RECT{10, 10, 40, 40}, 3);
  EXPECT_EQ(canvas.pixel(10, 10), kFrameBorder);  // top-left corner
  // Still within the 4-pixel corner (10 to 13), which crbg must not reach.
  EXPECT_EQ(canvas.pixel(12, 12), kWhite);
  EXPECT_EQ(canvas.pixel(39, 39), kFrameBorder);  // bottom-right corner
  EXPECT_EQ(canvas.pixel(25, 10), kFrameBorder);  // top edge stretched
  EXPECT_EQ(canvas.pixel(10, 25), kFrameBorder);  // left edge stretched
  EXPECT_EQ(canvas.pixel(25, 39), kFrameBorder);  // bottom edge
  EXPECT_EQ(canvas.pixel(39, 25), kFrameBorder);  // right edge
  EXPECT_EQ(canvas.pixel(25, 25), 0xFF0000u);     // centre in crbg
  Canvas sides(50, 50);
  Draw("sides", sides, RECT{10, 10, 40, 40}, 0);
  EXPECT_EQ(sides.pixel(25, 10), 0xFF0000u) << "no top edge: the centre starts at the top";
  EXPECT_EQ(sides.pixel(10, 25), kFrameBorder);
  Canvas nothing(50, 50);
  Draw("nobitmap", nothing, RECT{10, 10, 40, 40}, 0);
  EXPECT_EQ(nothing.inked_pixels(), 0) << "no bitmap: not even crbg";
}

TEST_F(Skins, HorizontalStretchPicksTheImageByState) {
  struct Case {
    int state;
    int image;
  };
  // Here the state word is not an index: the strongest bit picks the image. Hover with push is 3
  // but takes image 2, and disabled wins over both, so 19 takes image 3.
  const Case cases[] = {{0, 0},
                        {ITEM_STATE_HOVER, 1},
                        {ITEM_STATE_HOVER | ITEM_STATE_PUSHED, 2},
                        {ITEM_STATE_DISABLED | ITEM_STATE_HOVER | ITEM_STATE_PUSHED, 3}};
  for (const Case& c : cases) {
    Canvas canvas(200, 12);
    Draw("horz", canvas, RECT{0, 0, 200, 12}, c.state);
    EXPECT_EQ(canvas.pixel(100, 6), kHorzMiddle[c.image]) << c.state;
    // Pixels 1 and 198 lie in the 4-pixel ends, which keep their darker colour while the middle is
    // stretched between them.
    EXPECT_EQ(canvas.pixel(1, 6), Halved(kHorzMiddle[c.image])) << c.state;
    EXPECT_EQ(canvas.pixel(198, 6), Halved(kHorzMiddle[c.image])) << c.state;
  }
  // Narrower than the bitmap: drawn at the bitmap's full width, past the rectangle.
  Canvas narrow(200, 12);
  // Four sub-images of 40 make the bitmap 160 wide, so 150 is still middle, 158 is in the right
  // end and 170 is beyond the image.
  Draw("horz", narrow, RECT{0, 0, 20, 12}, 0);
  EXPECT_EQ(narrow.pixel(150, 6), kHorzMiddle[0]);
  EXPECT_EQ(narrow.pixel(158, 6), Halved(kHorzMiddle[0]));
  EXPECT_EQ(narrow.pixel(170, 6), kWhite);
  // The width is stretched to fit, so only the height is reported as a natural size.
  EXPECT_EQ(FindSkin("horz")->SkinSize().cx, 0);
  EXPECT_EQ(FindSkin("horz")->SkinSize().cy, 12);
}

TEST_F(Skins, ButtonFaceFollowsTheState) {
  struct Case {
    int state;
    uint32_t centre;
  };
  // In "face" the up and down colours of a state are equal, so the centre has one exact value.
  // Disabled wins over hover and leaves the centre in plain bg.
  const Case cases[] = {{0, 0xFF0000},
                        {ITEM_STATE_HOVER, 0x00FF00},
                        {ITEM_STATE_HOVER | ITEM_STATE_PUSHED, 0x0000FF},
                        {ITEM_STATE_DISABLED | ITEM_STATE_HOVER, 0xEEEEEE}};
  for (const Case& c : cases) {
    Canvas canvas(40, 20);
    Draw("face", canvas, RECT{0, 0, 40, 20}, c.state);
    EXPECT_EQ(canvas.pixel(20, 10), c.centre) << c.state;
    // One pixel in from the border the face shows bg in each state, since the state colours start
    // further inside.
    EXPECT_EQ(canvas.pixel(1, 10), 0xEEEEEEu) << c.state;
    EXPECT_EQ(canvas.pixel(0, 10), 0x102030u) << c.state;
  }
}

TEST_F(Skins, GradationRunsOverItsSizeThenTheEndColour) {
  Canvas canvas(20, 30);
  Draw("vert", canvas, RECT{0, 0, 20, 30}, 0);
  // Ten rows go from black to white in steps of about 25, so row 0 must be dark and row 5 near the
  // middle. The bounds are loose because the exact interpolation is left to GDI.
  EXPECT_LT(canvas.pixel(5, 0) & 0xFF, 0x20u);
  EXPECT_GT(canvas.pixel(5, 5) & 0xFF, 0x40u);
  EXPECT_LT(canvas.pixel(5, 5) & 0xFF, 0xC0u);
  // Row 15 is past the size of 10, so from there to the bottom the end colour must be solid.
  EXPECT_EQ(canvas.pixel(5, 15), kWhite);
  EXPECT_EQ(canvas.pixel(5, 29), kWhite);
  Canvas across(100, 10);
  // Without a size the gradient spans the full 100 pixels, so only the last columns come close to
  // white.
  Draw("horzgrad", across, RECT{0, 0, 100, 10}, 0);
  EXPECT_LT(across.pixel(0, 5) & 0xFF, 0x10u);
  EXPECT_GT(across.pixel(99, 5) & 0xFF, 0xF0u);
}

TEST_F(Skins, PngStatesAndNaturalSize) {
  for (int state = 0; state < 4; ++state) {
    Canvas canvas(100, 30);
    Draw("buttons", canvas, RECT{0, 0, 100, 30}, state);
    EXPECT_EQ(canvas.pixel(40, 13), kButtonFaces[state]) << state;
    EXPECT_EQ(canvas.pixel(0, 0), kWhite) << "transparent corner";
    // The canvas is wider than the 80-pixel sub-image, so a neighbouring state drawn by mistake
    // would show here.
    EXPECT_EQ(canvas.pixel(90, 13), kWhite) << "one state image wide";
  }
  Canvas logo(60, 60);
  // The 48-pixel logo ignores the 10 x 10 rectangle apart from its corner, so (24, 24) is painted.
  Draw("logo", logo, RECT{0, 0, 10, 10}, 0);
  EXPECT_EQ(logo.pixel(24, 24), 0xE07020u);
  EXPECT_EQ(logo.pixel(1, 1), kWhite);
  EXPECT_EQ(FindSkin("buttons")->SkinSize().cx, 80);
  EXPECT_EQ(FindSkin("logo")->SkinSize().cx, 48);
}

// The steps share one pool and their order matters: the missing resource is tried while "strip"
// still exists, broken text then empties the pool, and loading resource 100 shows that it fills
// again.
TEST_F(Skins, PoolKeepsTheLaterDefinitionAndSkipsUnnamedOrUnknown) {
  EXPECT_STREQ(FindSkin("twice")->TagName(), "gradation");
  EXPECT_EQ(FindSkin("unknown"), nullptr);
  EXPECT_FALSE(LoadSkinDefinitions(999));
  EXPECT_NE(FindSkin("strip"), nullptr) << "a missing resource leaves the pool";
  EXPECT_FALSE(BuildSkinsFromXml("<skins><imglst name=\"a\""));
  EXPECT_EQ(FindSkin("strip"), nullptr) << "broken text empties it";
  EXPECT_TRUE(LoadSkinDefinitions(100));
  EXPECT_NE(FindSkin("pngbtn"), nullptr);
}

TEST_F(Skins, MissingBitmapDrawsNothingAndHasNoSize) {
  // The definition itself loads although bitmap 999 does not exist; the failure shows only when
  // drawing and in the size, which stays 0 despite the subwidth.
  ASSERT_TRUE(BuildSkinsFromXml("<skins><imglst name=\"gone\" src=\"999\" subwidth=\"4\"/></skins>"));
  Canvas canvas(20, 20);
  Draw("gone", canvas, RECT{0, 0, 20, 20}, 0);
  EXPECT_EQ(canvas.inked_pixels(), 0);
  EXPECT_EQ(FindSkin("gone")->SkinSize().cx, 0);
}

}  // namespace
