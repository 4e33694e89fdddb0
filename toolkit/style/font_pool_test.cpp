/*
 * Checks how font words turn into LOGFONTW fields, what a change of default does to cached fonts,
 * and that bold words draw visibly heavier. The pool is shared by the process, so each test sets
 * its own default face and height first. Fonts of nonzero words outlive such a change, so the
 * expected heights hold for words first requested after it.
 */
#include "toolkit/style/font_pool.h"

#include <gtest/gtest.h>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/items/item_text.h"

namespace {

LOGFONTW Described(HFONT font) {
  LOGFONTW logfont = {};
  ::GetObjectW(font, sizeof(logfont), &logfont);
  return logfont;
}

TEST(FontPool, FontWordsBecomeLogfonts) {
  BkFontPool::Instance().ChangeDefaultFont(L"Microsoft Sans Serif", -12);
  struct Case {
    WORD word;
    LONG height;
    LONG weight;
    bool italic, underline;
  };
  // The high byte is a signed step taken from the height: 0x01 turns -12 into -13, 0xFE is -2 and
  // gives -10, and 0x12 is 18 and gives -30.
  const Case cases[] = {
      {0x0000, -12, FW_NORMAL, false, false}, {0x0104, -13, FW_BOLD, false, false},
      {0x0002, -12, FW_NORMAL, false, true},  {0x0001, -12, FW_NORMAL, true, false},
      {0xFE00, -10, FW_NORMAL, false, false}, {0x1204, -30, FW_BOLD, false, false},
      {0x0007, -12, FW_BOLD, true, true},
  };
  for (const Case& c : cases) {
    const HFONT font = GetFontByFlags(c.word);
    ASSERT_NE(font, nullptr);
    const LOGFONTW logfont = Described(font);
    EXPECT_EQ(logfont.lfHeight, c.height) << std::hex << c.word;
    EXPECT_EQ(logfont.lfWeight, c.weight) << std::hex << c.word;
    EXPECT_EQ(logfont.lfItalic != 0, c.italic) << std::hex << c.word;
    EXPECT_EQ(logfont.lfUnderline != 0, c.underline) << std::hex << c.word;
    EXPECT_STREQ(logfont.lfFaceName, L"Microsoft Sans Serif");
    EXPECT_EQ(GetFontByFlags(c.word), font) << "cached";
  }
}

TEST(FontPool, NewDefaultReplacesWordZeroAndKeepsOlderFonts) {
  BkFontPool::Instance().ChangeDefaultFont(L"Tahoma", -11);
  const HFONT bold_before = GetFontByFlags(0x0004);
  BkFontPool::Instance().ChangeDefaultFont(L"Microsoft Sans Serif", -14);
  EXPECT_STREQ(Described(GetFontByFlags(0)).lfFaceName, L"Microsoft Sans Serif");
  EXPECT_EQ(Described(GetFontByFlags(0)).lfHeight, -14);
  EXPECT_EQ(GetFontByFlags(0x0004), bold_before);
  EXPECT_EQ(Described(bold_before).lfHeight, -11);
  // This word is first made after the change, so it starts from the new default: -14 - 1 = -15.
  EXPECT_EQ(Described(GetFontByFlags(0x0104)).lfHeight, -15);
}

TEST(FontPool, BoldWordsDrawBolderThanRegularAtEverySize) {
  // Tahoma, the suite's default face: under Wine its bold face is bold only up to 12 pixels.
  BkFontPool::Instance().ChangeDefaultFont(L"Tahoma", -11);
  // These steps give heights of 11, 12, 16 and 20 pixels, on both sides of the 12 pixel limit.
  for (WORD step : {0, 1, 5, 9}) {
    int inked[2] = {};
    for (int bold = 0; bold < 2; ++bold) {
      kvtest::Canvas canvas(240, 40);
      const RECT place = {0, 0, 240, 40};
      const WORD word = WORD(step << 8 | (bold ? 4 : 0));
      DrawItemText(canvas.dc(), L"FILE SHREDDER", 0, RGB(0, 0, 0), GetFontByFlags(word), place);
      inked[bold] = canvas.inked_pixels();
    }
    EXPECT_GT(inked[0], 0) << "height " << 11 + step;
    // Bold must ink over a tenth more than regular: 200 regular pixels call for more than 220.
    EXPECT_GT(inked[1], inked[0] * 11 / 10) << "height " << 11 + step;
  }
}

}  // namespace
