/*
 * Checks that the font search stops at the right size, then that version blocks are read and
 * drawn. The drawings are judged by counting pixels of one exact colour, so they need not match a
 * stored picture. The second test needs the built Korvalen.exe in KV_MODULE_DIR as well as a
 * system file.
 */
#include "shell/product_info.h"

#include <gtest/gtest.h>

#include "drawing/tests/canvas_test_support.h"

namespace {

TEST(ProductInfo, ArialSizeIsTheLargestThatFitsAndEmptyTextsStopAt72Points) {
  kvtest::Canvas canvas(400, 400);
  // Without a version block every text is empty: everything fits, so only the cap ends it.
  EXPECT_EQ(FitArialFont(canvas.dc(), {L"", L"", L""}, 350, 100).points, 72);
  EXPECT_EQ(FitArialFont(canvas.dc(), {}, 350, 100).points, 72);
  // The strict bounds show that the area itself ended the search, neither the floor of 8 nor the
  // cap of 72.
  const FittedFont name = FitArialFont(canvas.dc(), {L"Korvalen"}, 200, 70);
  EXPECT_GT(name.points, 8);
  EXPECT_LT(name.points, 72);
  EXPECT_GT(name.line_height, 0);
  EXPECT_LE(name.line_height, 70);
  const FittedFont larger = FitArialFont(canvas.dc(), {L"Korvalen"}, 400, 200);
  EXPECT_GT(larger.points, name.points);
  EXPECT_EQ(FitArialFont(canvas.dc(), {L"Korvalen"}, 1, 1).points, 8) << "nothing fits";
}

TEST(ProductInfo, VersionBlockOfAFileAndDrawingsOfIt) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const ProductInfo kernel = ReadProductInfo(std::wstring(system) + L"\\kernel32.dll");
  ASSERT_TRUE(kernel.present);
  EXPECT_FALSE(kernel.name.empty());
  EXPECT_EQ(kernel.version.rfind(L"Version ", 0), 0u);
  EXPECT_FALSE(ReadProductInfo(L"C:\\no\\such\\file.exe").present);
  // The program's own block, as its splash reads it.
  const ProductInfo program = ReadProductInfo(L"" KV_MODULE_DIR L"\\Korvalen.exe");
  ASSERT_TRUE(program.present);
  EXPECT_EQ(program.name, L"Korvalen");
  for (const std::wstring* text : {&program.company, &program.copyright, &program.comments}) {
    EXPECT_FALSE(text->empty());
  }
  EXPECT_EQ(program.version.rfind(L"Version ", 0), 0u);

  kvtest::Canvas canvas(480, 400);
  DrawProductName(canvas.dc(), kernel, 480);
  DrawInformationBlock(canvas.dc(), ProductInfo{}, 480);
  int name_ink = 0, block_ink = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 480; ++x) {
      // The name's area ends at y 230 and the block starts at 280, so a split at 240 falls in the
      // gap between them.
      if (canvas.pixel(x, y) == 0x6D8C2C) (y < 240 ? name_ink : block_ink)++;
    }
  }
  EXPECT_GT(name_ink, 0);
  EXPECT_GT(block_ink, 0) << "the default copyright line";
}

}  // namespace
