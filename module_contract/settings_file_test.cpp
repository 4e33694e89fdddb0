/*
 * Checks the language setting against a real file beside the test program: defaults, round trips,
 * hand-edited text and file attributes. The fixture deletes that file around each test, so no case
 * sees another's value.
 */
#include "module_contract/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  // Also removes what an aborted earlier run left behind.
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }
  static void Remove() {
    const std::wstring path = GetSettingsFilePath();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
  }
  static void Write(const std::string& text) {
    // Binary mode keeps the \r\n of the cases exactly as written.
    std::ofstream(std::filesystem::path(GetSettingsFilePath()), std::ios::binary) << text;
  }
};

TEST_F(SettingsFile, ReadsWhatWasWrittenAndDefaultsToEnglish) {
  EXPECT_EQ(ReadLanguageSetting(), 803);
  ASSERT_TRUE(WriteLanguageSetting(807));
  EXPECT_EQ(ReadLanguageSetting(), 807);
  // Reads the raw text, because a round trip alone would also pass with a wrong section or key
  // name.
  std::ifstream file{std::filesystem::path(GetSettingsFilePath())};
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("[main]"), std::string::npos);
  EXPECT_NE(all.find("language=807"), std::string::npos);
}

TEST_F(SettingsFile, HandEditedValues) {
  // Text that is no number gives 0, whereas a missing key or section gives the default 803; a
  // large number passes through without a range check.
  const struct {
    const char* text;
    int language;
  } cases[] = {
      {"[main]\r\nlanguage=abc\r\n", 0},
      {"[main]\r\nlanguage=805\r\n", 805},
      {"[main]\r\nlanguage=99999\r\n", 99999},
      {"[other]\r\nlanguage=805\r\n", 803},
      {"", 803},
  };
  for (const auto& c : cases) {
    Write(c.text);
    EXPECT_EQ(ReadLanguageSetting(), c.language) << c.text;
  }
  // A huge file without the key.
  Write(std::string(4 << 20, 'x'));
  EXPECT_EQ(ReadLanguageSetting(), 803);
}

TEST_F(SettingsFile, ReadOnlyFileIsMadeWritable) {
  Write("[main]\r\nlanguage=805\r\n");
  const std::wstring path = GetSettingsFilePath();
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // Reading alone must clear both attributes, as it goes through GetSettingsFilePath.
  EXPECT_EQ(ReadLanguageSetting(), 805);
  EXPECT_EQ(::GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  // The attribute was set again just before, so the write has to clear it by itself.
  EXPECT_TRUE(WriteLanguageSetting(810));
  EXPECT_EQ(ReadLanguageSetting(), 810);
}

}  // namespace
