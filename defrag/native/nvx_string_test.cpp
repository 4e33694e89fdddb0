/*
 * Checks case mapping, comparison and search without regard to case, copying, and formatting at
 * lengths around the buffer sizes. The fixture runs nvx_init before each test, so it is called
 * several times in one process and has to return 0 each time.
 */
#include "defrag/native/nvx_string.h"

#include <gtest/gtest.h>

#include <string>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_startup.h"

namespace {

class NvxStrings : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nvx_init(), 0); }
};

TEST_F(NvxStrings, CaseTables) {
  struct row {
    wchar_t from, to;
  } rows[] = {
      {L'A', L'a'}, {L'z', L'z'}, {L'\u00c4', L'\u00e4'}, {L'\u0130', L'i'}, {L'\u0391', L'\u03b1'},
      {L'\u0410', L'\u0430'}, {L'\u1e9e', L'\u00df'}, {L'1', L'1'}, {L'\uffff', L'\uffff'},
  };
  for (const row& r : rows) EXPECT_EQ(nvx_towlower(r.from), r.to) << std::hex << int(r.from);
  EXPECT_EQ(nvx_toupper_ascii('c'), 'C');
  EXPECT_EQ(nvx_toupper_ascii('\xe4'), '\xe4');
  EXPECT_EQ(nvx_tolower_ascii('Q'), 'q');
  EXPECT_EQ(nvx_tolower_ascii('['), '[');
}

TEST_F(NvxStrings, ComparisonAndSearchIgnoringCase) {
  EXPECT_EQ(nvx_wcsicmp(L"Stra\u00dfe", L"STRA\u00dfE"), 0);
  EXPECT_LT(nvx_wcsicmp(L"abc", L"ABD"), 0);
  EXPECT_GT(nvx_wcsicmp(L"abcd", L"ABC"), 0);
  EXPECT_EQ(nvx_wcsicmp(nullptr, nullptr), 0);
  EXPECT_EQ(nvx_wcsicmp(nullptr, L""), 1);
  EXPECT_EQ(nvx_wcsicmp(L"", nullptr), 1);

  const wchar_t* text = L"C:\\Data\\$BadClus:$Bad";
  // "C:\Data\" has 8 characters, so the match starts at text + 8.
  EXPECT_EQ(nvx_wcsistr(text, L"$badclus"), text + 8);
  EXPECT_EQ(nvx_wcsistr(text, L"missing"), nullptr);
  EXPECT_EQ(nvx_wcsistr(text, L""), text);
  EXPECT_EQ(nvx_wcsistr(L"", L""), nullptr);
  const char* narrow = "1.5 Gb";
  EXPECT_EQ(nvx_stristr(narrow, "GB"), narrow + 4);
  EXPECT_EQ(nvx_stristr(narrow, "kb"), nullptr);
}

TEST_F(NvxStrings, FormattingGrowsUntilTheTextFits) {
  std::string long_text(5000, 'x');
  // The tail "|1234|end" adds 9 characters: length 0 fits the first 128, and 126 makes 135 and
  // needs a second attempt. At 5000 the narrow formatter jumps to 5010, while the wide one doubles
  // six times to 8192.
  for (size_t length : {0u, 126u, 127u, 128u, 129u, 255u, 256u, 5000u}) {
    std::string part = long_text.substr(0, length);
    // Two arguments: a second attempt that reused the consumed argument list would print
    // something else for the number.
    char* text = nvx_sprintf("%s|%d|%s", part.c_str(), 1234, "end");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), part + "|1234|end") << length;
    nvx_free(text);
    // %hs and %ls state the width of each string, because a plain %s in a wide format differs
    // between C libraries.
    wchar_t* wide = nvx_swprintf(L"%hs|%d|%ls", part.c_str(), 1234, L"end");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), std::wstring(part.begin(), part.end()) + L"|1234|end") << length;
    nvx_free(wide);
  }
  EXPECT_EQ(nvx_sprintf(nullptr), nullptr);
  char* copy = nvx_strdup("copy");
  EXPECT_STREQ(copy, "copy");
  nvx_free(copy);
  EXPECT_EQ(nvx_wcsdup(nullptr), nullptr);
}

}  // namespace
