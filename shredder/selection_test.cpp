#include "shredder/selection.h"

#include <gtest/gtest.h>

namespace {

std::wstring Buffer(std::initializer_list<std::wstring> parts) {
  std::wstring buffer;
  for (const std::wstring& part : parts) buffer += part + std::wstring(1, L'\0');
  return buffer + std::wstring(1, L'\0');
}

TEST(Selection, OnePathOrAFolderWithNames) {
  EXPECT_EQ(ParseSelection(Buffer({L"C:\\a\\x.txt"}), false), std::vector<std::wstring>{L"C:\\a\\x.txt"});
  EXPECT_EQ(ParseSelection(Buffer({L"C:\\a", L"x.txt", L"y.bin"}), true),
            (std::vector<std::wstring>{L"C:\\a\\x.txt", L"C:\\a\\y.bin"}));
  EXPECT_TRUE(ParseSelection(Buffer({}), true).empty());
  // No terminating empty name and no NUL at all: the buffer's end ends the list.
  EXPECT_EQ(ParseSelection(std::wstring(L"C:\\a\0x", 6), true).size(), 0u);
}

TEST(Selection, NamesEndingPastTheExaminedPartAreLeftOut) {
  const std::wstring folder = L"C:\\f";
  // Its NUL is the last examined character.
  const std::wstring fits(kSelectionExamined - folder.size() - 2, L'n');
  EXPECT_EQ(ParseSelection(Buffer({folder, fits}), true).size(), 1u);
  EXPECT_EQ(ParseSelection(Buffer({folder, fits + L"n"}), true).size(), 0u);
  EXPECT_EQ(ParseSelection(Buffer({folder, L"a", fits}), true).size(), 1u);
}

TEST(Selection, DateWithoutLeadingZeros) {
  EXPECT_EQ(FormatDateText(2014, 3, 5, 9, 7, 0), L"2014-3-5 9:7:0");
  EXPECT_EQ(FormatDateText(0, 0, 0, -1, -1, -1), L"0-0-0 -1:-1:-1");
}

}  // namespace
