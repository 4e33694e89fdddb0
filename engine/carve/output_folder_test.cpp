// The numbered output folder: the first free number is taken, a name that does not fit is refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/carve/output_files.h"
#include "testing/support/test_paths.h"

namespace fs = std::filesystem;

TEST(OutputFolder, TheFirstFreeNumberIsTaken) {
  const fs::path base = fs::path(kvtest::scratch_dir()) / "folders";
  fs::remove_all(base);
  fs::create_directories(base);
  const std::string out = (base / "out").string();
  fs::create_directory(out + ".1");
  fs::create_directory(out + ".2");
  EXPECT_EQ(make_output_folder(out.c_str(), 1), 3);
  EXPECT_TRUE(fs::is_directory(out + ".3"));
  EXPECT_EQ(make_output_folder(out.c_str(), 1), 4);
  EXPECT_EQ(make_output_folder(out.c_str(), 7), 7);
  EXPECT_TRUE(fs::is_directory(out + ".7"));
}

#ifndef _WIN32
// Cut to 2047 characters, every number would name the same existing folder and the search
// would never end.
TEST(OutputFolder, ANameThatDoesNotFitIsRefused) {
  fs::path deep = fs::path(kvtest::scratch_dir()) / "deep";
  fs::remove_all(deep);
  while (deep.string().size() < 1900) deep /= std::string(100, 'd');
  deep /= std::string(2047 - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), 2047u);
  fs::create_directories(deep);
  const std::string folder = deep.string() + "x";
  errno = 0;
  EXPECT_EQ(make_output_folder(folder.c_str(), 1), 1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}
#endif
