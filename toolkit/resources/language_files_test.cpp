/*
 * Loads language documents from memory and from files, then reads the string table back to see
 * what was stored. The fixture swaps the alert reporter for one that fills a list, so reported
 * failures can be counted and their texts compared. It does not clear the string table, which all
 * tests share, so each test works with ids of its own; a new test should pick unused ones.
 */
#include "toolkit/resources/language_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support/test_paths.h"
#include "testing/support/wide_files.h"
#include "toolkit/hooks.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/resources/wide_files.h"

namespace {

// The marker keeps an id that was never stored apart from one stored with an empty text.
std::wstring Text(int id) {
  const std::wstring* text = LookupString(id);
  return text != nullptr ? *text : L"<none>";
}

// The long form lets a test write to a path beyond MAX_PATH, as the loader is expected to read
// one.
bool WriteFileAt(const std::wstring& path, const std::string& bytes) {
  return kvtest::write_file(LongPathForm(path), bytes);
}

struct Alert {
  std::wstring text, caption;
};
std::vector<Alert> alerts;

class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    alerts.clear();
    SetAlertReporter([](const std::wstring& text, const std::wstring& caption) {
      alerts.push_back({text, caption});
    });
  }
  // The reporter writes to the list above, so it is removed before code outside this fixture can
  // raise an alert.
  void TearDown() override { SetAlertReporter(nullptr); }
};

TEST_F(LanguageFiles, EntriesFillTheTable) {
  ASSERT_TRUE(LoadLanguageXml(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><string>"
      "<s id=\"1\">first</s><s id=\"1\">second</s>"  // a later entry replaces an earlier one
      "<s id=\"5\"></s>"                               // empty text is still an entry
      "<s>no id</s>"                                   // skipped
      "<s id=\"abc\">under zero</s>"                   // not a number: id 0
      "<s id=\"21x\">leading digits</s>"
      "<s id=\"6\"><![CDATA[<b>markup</b> %d]]></s>"
      "<s id=\"7\">Welcome to Drevanta Recovery</s>"
      "<s id=\"8\">DREVANTA stays</s>"                 // found, but only the exact spelling is replaced
      "<s id=\"9\">J\xC3\xA4hrlich \xE6\x97\xA5\xE6\x9C\xAC</s>"
      "</string>"));
  EXPECT_EQ(Text(1), L"second");
  ASSERT_NE(LookupString(5), nullptr);
  EXPECT_EQ(Text(5), L"");
  // ParseDecimal reads "abc" as 0 and "21x" as 21, so both entries are stored under those ids;
  // only an entry with no id attribute is skipped.
  EXPECT_EQ(Text(0), L"under zero");
  EXPECT_EQ(Text(21), L"leading digits");
  EXPECT_EQ(Text(6), L"<b>markup</b> %d");
  EXPECT_EQ(Text(7), L"Welcome to Ombrisk Recovery");
  EXPECT_EQ(Text(8), L"DREVANTA stays");
  EXPECT_EQ(Text(9), L"J\u00e4hrlich \u65e5\u672c");
}

// The cut sequence E6 97 stands right before the closing tag of entry 31. A parser that trusted
// its three-byte length would take the "<" as the third byte and lose the entries after it, which
// is why 32 and 33 are checked too.
TEST_F(LanguageFiles, InvalidUtf8AndHugeTextsLeaveTheOtherEntriesIntact) {
  ASSERT_TRUE(LoadLanguageXml("<string><s id=\"31\">bad \xC3\x28 \xFF\xFE \xE6\x97</s>"
                              "<s id=\"32\">" + std::string(1 << 20, 'x') + "</s>"
                              "<s id=\"33\">after</s></string>"));
  const std::wstring bad = Text(31);
  EXPECT_EQ(bad.substr(0, 4), L"bad ");
  EXPECT_NE(bad.find(L'\uFFFD'), std::wstring::npos);  // undecodable bytes show as replacements
  EXPECT_EQ(Text(32), std::wstring(1 << 20, L'x'));
  EXPECT_EQ(Text(33), L"after");
}

// Each malformed byte becomes its own U+FFFD, written EF BF BD, so the two bytes of the cut
// sequence give two replacements and the "<" after them survives. The literal "a\x80" "b" is split
// because a hex escape would otherwise take the b as another digit.
TEST(Utf8Repair, OnlyMalformedBytesAreReplaced) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain <s>", "plain <s>"},
      {"\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80", "\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80"},  // kept
      {"\xE6\x97<", "\xEF\xBF\xBD\xEF\xBF\xBD<"},       // cut before markup
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // past U+10FFFF
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},                // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(RepairUtf8(c.in), c.out);
}

// A load stores entries over the existing table without emptying it, so an id that the second
// language lacks keeps its text from the first.
TEST_F(LanguageFiles, SecondLanguageReplacesOnlyItsOwnIds) {
  ASSERT_TRUE(LoadLanguageXml("<string><s id=\"40\">Open</s><s id=\"41\">Close</s></string>"));
  ASSERT_TRUE(LoadLanguageXml("<string><s id=\"41\">Cerrar</s></string>"));
  EXPECT_EQ(Text(40), L"Open");
  EXPECT_EQ(Text(41), L"Cerrar");
}

// The two documents fail at different steps: the first parses but has the root "strings", which is
// refused before any entry is read, and the second stops at the parse error.
TEST_F(LanguageFiles, DocumentsThatAreNotLanguageTablesChangeNothing) {
  BkString::Set(50, L"kept");
  EXPECT_FALSE(LoadLanguageXml("<strings><s id=\"50\">other root</s></strings>"));
  EXPECT_FALSE(LoadLanguageXml("<string><s id=\"50\">unclosed</string>"));
  EXPECT_EQ(Text(50), L"kept");
}

// The inserted text is not scanned again for references. If it were, entry 60 would keep expanding
// into itself without end.
TEST_F(LanguageFiles, SelfReferringTextExpandsOnceAndEnds) {
  ASSERT_TRUE(LoadLanguageXml("<string><s id=\"60\">loop %str60% loop</s></string>"));
  std::wstring text = L"[%str60%]";
  ExpandStringRefs(text);
  EXPECT_EQ(text, L"[loop %str60% loop]");
}

TEST_F(LanguageFiles, IdsOutsideTheTableUseEnglish) {
  struct Case {
    int id;
    const wchar_t* file;
  };
  // Both ends of the range and their outside neighbours are covered: 814 - 801 = 13 is the last
  // index of the file name array, while 815 falls back to 803.
  const Case cases[] = {{801, L"den.xml"}, {803, L"eng.xml"}, {813, L"swe.xml"}, {814, L"tpe.xml"},
                        {800, L"eng.xml"}, {815, L"eng.xml"}, {0, L"eng.xml"}, {-803, L"eng.xml"}};
  for (const Case& c : cases) EXPECT_STREQ(LanguageFileName(c.id), c.file) << c.id;
  const std::wstring program = ProgramFilePath();
  // The + 1 keeps the trailing backslash, so "languages" can be appended directly.
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
  EXPECT_EQ(LanguageFilePath(900), folder + L"languages\\eng.xml");
}

TEST_F(LanguageFiles, FolderWithAnyNameAndLongPathIsRead) {
  // A folder name outside the ANSI code page, nested until the path passes MAX_PATH.
  std::wstring folder = kvtest::widen(kvtest::scratch_dir()) + L"\\\u65e5\u672c\u8a9e \u0394\u03b9\u03b1";
  ASSERT_TRUE(::CreateDirectoryW(LongPathForm(folder).c_str(), nullptr) ||
              ::GetLastError() == ERROR_ALREADY_EXISTS);
  // Each round adds 61 characters, a backslash and 60 letters, until the folder alone has at least
  // 300, past the 260 of MAX_PATH. CreateDirectoryW makes one level at a time, so every level is
  // created in turn, and one left by an earlier run is accepted.
  while (folder.size() < 300) {
    folder += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(::CreateDirectoryW(LongPathForm(folder).c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::wstring path = folder + L"\\eng.xml";
  ASSERT_TRUE(WriteFileAt(path, "<string><s id=\"70\">from a long path</s></string>"));
  EXPECT_TRUE(LoadLanguageFileFromPath(path));
  EXPECT_EQ(Text(70), L"from a long path");
  EXPECT_TRUE(alerts.empty());
}

// The scratch folder exists, so the once-only rule for missing folders does not apply and both
// failures are reported. The broken file never gets past parsing, so entry 80 keeps its text.
TEST_F(LanguageFiles, MissingOrBrokenFileIsReportedWithItsPath) {
  BkString::Set(80, L"kept");
  const std::wstring folder = kvtest::widen(kvtest::scratch_dir());
  const std::wstring missing = folder + L"\\no-such-language.xml";
  EXPECT_FALSE(LoadLanguageFileFromPath(missing));
  const std::wstring broken = folder + L"\\broken.xml";
  ASSERT_TRUE(WriteFileAt(broken, "<string><s id=\"80\">"));
  EXPECT_FALSE(LoadLanguageFileFromPath(broken));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, missing);
  EXPECT_EQ(alerts[0].caption, L"Korvalen");
  EXPECT_EQ(alerts[1].text, broken);
  EXPECT_EQ(Text(80), L"kept");
}

// The note about a reported folder is an atom named after a hash of the folder's path. It outlives
// the test and SetUp does not remove it, so another test that expects a first report needs a
// folder name of its own.
TEST_F(LanguageFiles, AMissingFolderIsReportedOnceAMissingFileEachTime) {
  const std::wstring folder = kvtest::widen(kvtest::scratch_dir());
  const std::wstring in_missing_folder = folder + L"\\no-such-folder\\eng.xml";
  const std::wstring in_folder = folder + L"\\eng-missing.xml";
  // Every module of the program loads its language file in turn.
  for (int module = 0; module < 3; ++module) EXPECT_FALSE(LoadLanguageFileFromPath(in_missing_folder));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, in_missing_folder);
  for (int module = 0; module < 2; ++module) EXPECT_FALSE(LoadLanguageFileFromPath(in_folder));
  // One alert for the missing folder and two for the file missing from an existing folder make
  // three.
  EXPECT_EQ(alerts.size(), 3u);
}

}  // namespace
