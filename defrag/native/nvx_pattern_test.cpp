/*
 * The matcher is checked through a table of texts, patterns and flags, and the lists through
 * compiling a source string, looking at the pieces and matching against them. Null arguments are
 * tried on both.
 */
#include "defrag/native/nvx_pattern.h"

#include <gtest/gtest.h>

#include "defrag/native/nvx_startup.h"

namespace {

TEST(NvxWildcards, CaseTable) {
  ASSERT_EQ(nvx_init(), 0);
  // The long row of a's would take very many steps if each '*' were tried at every position; it
  // also has to fail, since the pattern's last character never occurs. The "x*y" row has a star in
  // the text itself.
  struct row {
    const wchar_t* text;
    const wchar_t* pattern;
    int flags;
    int match;
  } rows[] = {
      {L"abc", L"a*c", 0, 1},      {L"abc", L"A?C", 1, 1},       {L"abc", L"A?C", 0, 0},
      {L"abc", L"*", 0, 1},        {L"abc", L"**", 0, 1},        {L"abc", L"a*d", 0, 0},
      {L"abc", L"ab", 0, 0},       {L"", L"*", 0, 1},            {L"", L"", 0, 1},
      {L"", L"?", 0, 0},           {L"abc", L"*c", 0, 1},        {L"abcbc", L"*bc", 0, 1},
      {L"C:\\temp\\x.TMP", L"*.tmp", 1, 1}, {L"C:\\temp\\x.tmpl", L"*.tmp", 1, 0},
      {L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", L"*a*a*a*a*a*a*a*a*a*c", 0, 0},
      {L"x*y", L"x*y", 0, 1},      {L"\u00c4rger", L"\u00e4*", 1, 1},
  };
  for (const row& r : rows)
    EXPECT_EQ(nvx_wildcard_match(r.text, r.pattern, r.flags), r.match) << r.pattern << " " << r.flags;
  EXPECT_EQ(nvx_wildcard_match(nullptr, L"*", 0), 0);
  EXPECT_EQ(nvx_wildcard_match(L"a", nullptr, 0), 0);
}

TEST(NvxPatterns, SeparatorsSplitAndEmptyPatternsVanish) {
  ASSERT_EQ(nvx_init(), 0);
  nvx_pattern_list list;
  // Separators at the start, doubled and at the end must not yield empty patterns.
  ASSERT_EQ(nvx_patcomp(&list, L";*.tmp;;C:\\x;"), 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.array[0], L"*.tmp");
  EXPECT_STREQ(list.array[1], L"C:\\x");
  EXPECT_EQ(list.flags, 1);
  EXPECT_EQ(nvx_patmatch(L"D:\\A.TMP", &list), 1);
  EXPECT_EQ(nvx_patmatch(L"c:\\X", &list), 1);
  EXPECT_EQ(nvx_patmatch(L"c:\\y", &list), 0);
  nvx_patfree(&list);

  // The ';' and '"' side by side leave nothing between them, and the closing quote is cut off the
  // path.
  ASSERT_EQ(nvx_patcomp(&list, L"*.tmp;\"C:\\x\""), 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.array[1], L"C:\\x");
  nvx_patfree(&list);

  // An empty text is a success that allocates nothing, so no nvx_patfree follows.
  ASSERT_EQ(nvx_patcomp(&list, L""), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(nvx_patmatch(L"anything", &list), 0);
  EXPECT_EQ(nvx_patcomp(nullptr, L"x"), -1);
  EXPECT_EQ(nvx_patcomp(&list, nullptr), -1);
  EXPECT_EQ(nvx_patmatch(nullptr, &list), 0);
}

}  // namespace
