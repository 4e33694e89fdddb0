/*
 * Checks the order in which resource sources are tried: the module alone, then a file that wins,
 * then an unusable file that gives way to the module. The fixture points the process-wide locator
 * at a scratch folder.
 */
#include "toolkit/resources/resource_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/support/test_paths.h"

namespace {

class OverrideFolder : public ::testing::Test {
 protected:
  // The locator outlives the test, so a folder left set would redirect the reads of later tests.
  void TearDown() override { GetResourceLocator().override_folder.clear(); }

  // Writes a file into the scratch folder and makes that folder the override folder.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(kvtest::scratch_dir() + "\\" + name, std::ios::binary) << bytes;
    const std::string folder = kvtest::scratch_dir();
    // Widens char by char, which is right for plain ASCII folder names.
    GetResourceLocator().override_folder.assign(folder.begin(), folder.end());
  }
};

TEST(ReadXmlResource, ReadsTheModulesOwnResources) {
  std::string text;
  ASSERT_TRUE(ReadXmlResource(100, text, L"xml"));
  EXPECT_NE(text.find("<skins>"), std::string::npos);
  ASSERT_TRUE(ReadXmlResource(303, text, L"png"));
  // A PNG signature has one byte before its letters, hence offset 1.
  EXPECT_EQ(text.substr(1, 3), "PNG");
  EXPECT_FALSE(ReadXmlResource(999, text, L"xml"));
  EXPECT_FALSE(ReadXmlResource(100, text, L"png"));
}

TEST_F(OverrideFolder, FileInTheFolderComesFirst) {
  Put("777.xml", "<layer/>");
  std::string text;
  ASSERT_TRUE(ReadXmlResource(777, text, L"xml"));
  EXPECT_EQ(text, "<layer/>");
}

TEST_F(OverrideFolder, EmptyOrMissingFileFallsBackToTheModule) {
  Put("100.xml", "");
  std::string text;
  ASSERT_TRUE(ReadXmlResource(100, text, L"xml"));
  EXPECT_NE(text.find("<skins>"), std::string::npos);
  ASSERT_TRUE(ReadXmlResource(101, text, L"xml"));
  EXPECT_NE(text.find("<style>"), std::string::npos);
}

}  // namespace
