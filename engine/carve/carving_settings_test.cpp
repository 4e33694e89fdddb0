// The settings file: where it goes by the profile variables, what a line changes, and the round trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/carve/carving_settings.h"
#include "engine/formats/file_recovery.h"
#include "engine/carve/carving_test_support.h"

namespace {

namespace fs = std::filesystem;
using carvetest::InFreshFolder;

// The extensions "jpgx" and "jp" share a beginning with "jpg" to catch inexact matching. table
// points at this object's own descriptors, so a copied Formats would still refer to those of the
// original.
struct Formats {
  format_descriptor jpg{"jpg", "JPG picture", 0, 0, 1, 1, nullptr};
  format_descriptor jpgx{"jpgx", "longer name", 0, 0, 1, 1, nullptr};
  format_descriptor jp{"jp", "shorter name", 0, 0, 1, 1, nullptr};
  // The 0 before the null pointer is default_enabled, so a reset leaves this row off while the
  // others go on.
  format_descriptor off_by_default{"dta", "off by default", 0, 0, 1, 0, nullptr};
  format_descriptor nameless{nullptr, "no extension", 0, 0, 1, 1, nullptr};
  // The rows start switched off, so a test can see which lines switch something on. The null
  // descriptor ends the table for the code under test.
  format_choice_row table[6] = {{&jpg, 0}, {&jpgx, 0}, {&jp, 0}, {&off_by_default, 0}, {&nameless, 0}, {nullptr, 0}};
  std::vector<u32> enabled() const {
    std::vector<u32> out;
    // Walks the whole array including the end row, which is why a null descriptor is skipped.
    for (const format_choice_row& row : table)
      if (row.descriptor != nullptr) out.push_back(row.enabled);
    return out;
  }
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Each case loads into a fresh table whose rows are off, so a 1 in the expected vector comes from
// a line of the file.
TEST(FormatChoices, ALineChangesOnlyTheRowsWithExactlyItsExtension) {
  struct Case {
    std::string text;
    std::vector<u32> enabled;  // jpg, jpgx, jp, dta, nameless
  };
  // "jpg,enabled" counts as enable because six characters are compared, and "dta,enable" shows
  // that a last line needs no line end. Where "jpgx" is named twice, the later line wins.
  const Case cases[] = {
      {"jpg,enable\n", {1, 0, 0, 0, 0}},
      {"JPG,enable\n", {0, 0, 0, 0, 0}},
      {"jpg,enabled\n", {1, 0, 0, 0, 0}},
      {"jpg\n", {0, 0, 0, 0, 0}},
      {",enable\n", {0, 0, 0, 0, 0}},
      {"jpgx,enable\r\njp,enable\r\njpgx,disable\r\n", {0, 0, 1, 0, 0}},
      {"dta,enable", {0, 0, 0, 1, 0}},
      // A line longer than any written is ignored whole, its tail is no line of its own.
      {std::string(520, 'x') + "jpg,enable\njp,enable\n", {0, 0, 1, 0, 0}},
  };
  InFreshFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Formats f;
    write_text("carvelo.cfg", c.text);
    EXPECT_EQ(load_format_choices(f.table), 0);
    EXPECT_EQ(f.enabled(), c.enabled);
  }
}

TEST(FormatChoices, SavedChoicesLoadBackAndNoFileLeavesTheTable) {
  InFreshFolder folder;
  Formats f;
  EXPECT_EQ(load_format_choices(f.table), -1);
  reset_format_choices(f.table);
  EXPECT_EQ(f.enabled(), (std::vector<u32>{1, 1, 1, 0, 1}));
  f.table[1].enabled = 0;
  f.table[3].enabled = 1;
  ASSERT_EQ(save_format_choices(f.table), 0);
  // The row without an extension gets no line, so on loading it keeps the value from the reset.
  EXPECT_EQ(read_text("carvelo.cfg"), "jpg,enable\njpgx,disable\njp,enable\ndta,enable\n");
  // Back to the defaults first, so the changes in the second and fourth rows can come from the
  // file alone.
  reset_format_choices(f.table);
  ASSERT_EQ(load_format_choices(f.table), 0);
  EXPECT_EQ(f.enabled(), (std::vector<u32>{1, 0, 1, 1, 1}));
}

// Where the file goes and where it is read from, by the variables that are set.
TEST(FormatChoices, TheFileLivesWhereTheProfileVariablesSay) {
  InFreshFolder folder;
  const std::string profile = (folder.path / "profile").string();
  const std::string home_path = (folder.path / "homepath").string();
  const std::string home = (folder.path / "home").string();
  for (const std::string& dir : {profile, home_path, home}) fs::create_directories(dir);
  // Two levels are missing because off Windows the backslash is part of the file name, and the
  // file lands beside "profile"; if the parent folder existed, creating it would succeed.
  const std::string missing = (folder.path / "missing" / "profile").string();
  const std::string local = (folder.path / "carvelo.cfg").string();
  struct Case {
    std::optional<std::string> userprofile, homepath, home;
    std::string written;
  };
  // USERPROFILE wins over HOMEPATH, and both win over HOME. In the last case the profile path can
  // be formed even though its folder is missing, so HOME is not tried for writing.
  const Case cases[] = {
      {profile, std::nullopt, std::nullopt, profile + "\\carvelo.cfg"},
      {std::nullopt, home_path, std::nullopt, home_path + "\\carvelo.cfg"},
      {profile, home_path, home, profile + "\\carvelo.cfg"},
      {std::nullopt, std::nullopt, home, home + "/.carvelo.cfg"},
      {std::nullopt, std::nullopt, std::nullopt, local},
      // A profile folder that cannot take the file: the current folder does.
      {missing, std::nullopt, home, local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    carvetest::set_env("USERPROFILE", c.userprofile);
    carvetest::set_env("HOMEPATH", c.homepath);
    carvetest::set_env("HOME", c.home);
    Formats f;
    reset_format_choices(f.table);
    f.table[0].enabled = 0;
    ASSERT_EQ(save_format_choices(f.table), 0);
    EXPECT_TRUE(fs::exists(c.written));
    reset_format_choices(f.table);
    ASSERT_EQ(load_format_choices(f.table), 0);
    EXPECT_EQ(f.table[0].enabled, 0u);
    // Left in place, this file could be found first by the load of a later case.
    fs::remove(c.written);
  }
}

// Adds the files from the last place searched to the first. One file is read per load, with no
// merging, so the change from the place read before disappears: "jp" is on again once the home
// file exists.
TEST(FormatChoices, ReadingTriesTheProfileThenHomeThenTheCurrentFolder) {
  InFreshFolder folder;
  const fs::path profile = folder.path / "profile";
  const fs::path home = folder.path / "home";
  fs::create_directories(profile);
  fs::create_directories(home);
  carvetest::set_env("USERPROFILE", profile.string());
  carvetest::set_env("HOMEPATH", std::nullopt);
  carvetest::set_env("HOME", home.string());
  write_text("carvelo.cfg", "jp,disable\n");
  Formats f;
  reset_format_choices(f.table);
  ASSERT_EQ(load_format_choices(f.table), 0);
  EXPECT_EQ(f.enabled(), (std::vector<u32>{1, 1, 0, 0, 1}));
  write_text(home.string() + "/.carvelo.cfg", "jpgx,disable\n");
  reset_format_choices(f.table);
  ASSERT_EQ(load_format_choices(f.table), 0);
  EXPECT_EQ(f.enabled(), (std::vector<u32>{1, 0, 1, 0, 1}));
  write_text(profile.string() + "\\carvelo.cfg", "jpg,disable\n");
  reset_format_choices(f.table);
  ASSERT_EQ(load_format_choices(f.table), 0);
  EXPECT_EQ(f.enabled(), (std::vector<u32>{0, 1, 1, 0, 1}));
}

#ifndef _WIN32
// A profile path longer than the name buffer must not be cut into a path that names something
// else: here the cut would fall on a file name inside an existing folder.
TEST(FormatChoices, AnOverLongProfilePathFallsBackToTheCurrentFolder) {
  InFreshFolder folder;
  fs::path deep = folder.path;
  while (deep.string().size() < 1900) deep /= std::string(100, 'd');
  fs::create_directories(deep);
  // Makes the whole path 2040 characters long. The 12 of "\carvelo.cfg" bring it to 2052, and a
  // cut at 2047 would leave a name ending in "\carvel" inside deep, which exists.
  const std::string profile = (deep / std::string(2040 - deep.string().size() - 1, 'p')).string();
  ASSERT_LT(profile.size(), 2047u);
  ASSERT_GT(profile.size() + 12, 2047u);
  carvetest::set_env("USERPROFILE", profile);
  carvetest::set_env("HOMEPATH", std::nullopt);
  carvetest::set_env("HOME", std::nullopt);
  Formats f;
  reset_format_choices(f.table);
  ASSERT_EQ(save_format_choices(f.table), 0);
  EXPECT_TRUE(fs::exists(folder.path / "carvelo.cfg"));
  // The empty folder shows that no file with a cut name was created there.
  EXPECT_TRUE(fs::is_empty(deep));
}
#endif
