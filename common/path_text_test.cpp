/*
 * Checks UnquotedPathText against a table of typed and cleaned texts: quotes around part of a
 * path, only quotes, only blanks, empty text, and 5000 characters that must come back uncut.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PathText, QuotedPiecesJoinAndBlanksGo) {
  const struct {
    std::wstring typed;
    std::wstring clean;
  } cases[] = {
      {L"\"C:\\Program Files\"\\app", L"C:\\Program Files\\app"},
      {L"  \t\"%windir%\"\\notepad.exe \t", L"%windir%\\notepad.exe"},
      {L"\"\"\"\"", L""},
      {L" \t \t", L""},
      {L"\" a b \"", L"a b"},
      {L"", L""},
      {std::wstring(5000, L'a'), std::wstring(5000, L'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(UnquotedPathText(c.typed), c.clean) << c.typed.size();
}

}  // namespace
