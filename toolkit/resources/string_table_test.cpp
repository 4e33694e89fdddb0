/*
 * Pins down string reference expansion with a table of inputs and results, and the difference
 * between an empty entry and no entry. The string table is process-wide and entries stay in it, so
 * ids expected to be unknown, such as 404 and -77, must not be set by a test.
 */
#include "toolkit/resources/string_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpandStringRefs, ReferencesAreReplacedOnce) {
  BkString::Set(2, L"Recovered");
  BkString::Set(3, L"three");
  BkString::Set(9, L"a %str9% b");  // refers to itself
  // Refers to another entry that does exist, so the unexpanded "%str12%" expected below proves
  // that inserted text is skipped.
  BkString::Set(11, L"%str12%");
  BkString::Set(12, L"deep");
  struct Case {
    const wchar_t* text;
    const wchar_t* expanded;
  };
  const Case cases[] = {
      {L"%str2%", L"Recovered"},
      {L"x%str404%y", L"xy"},               // no entry: nothing in its place
      {L"%str0% stays", L"%str0% stays"},   // number 0 ends the expansion
      {L"%strabc%", L"%strabc%"},           // no number
      {L"100% sure", L"100% sure"},
      {L"%str2 without close", L"%str2 without close"},
      {L"%str9%", L"a %str9% b"},           // inserted text is not searched again
      {L"%str11%", L"%str12%"},
      {L"%str2% and %str3%!", L"Recovered and three!"},
      {L"%str3%%str2%", L"threeRecovered"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    ExpandStringRefs(text);
    EXPECT_EQ(text, c.expanded) << c.text;
  }
}

TEST(StringTable, EmptyTextIsAnEntryAndUnknownIdsHaveNone) {
  BkString::Set(5, L"");
  ASSERT_NE(LookupString(5), nullptr);
  EXPECT_TRUE(LookupString(5)->empty());
  EXPECT_EQ(LookupString(-77), nullptr);
}

}  // namespace
