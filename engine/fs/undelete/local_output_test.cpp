// Local names: each hostile name lands as one safe component inside the output folder, and a
// taken name is never overwritten.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/fs/undelete/local_name.h"
#include "engine/fs/undelete/local_output.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// A folder no earlier run has used: what a run leaves may lie past the plain path limit, where
// the standard library cannot remove it on every platform.
fs::path fresh_folder(const std::string& name) {
  // The clock's tick count sets runs apart, so the numbers expected below do not depend on
  // leftovers.
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  const fs::path folder = fs::path(kvtest::scratch_dir()) / (name + "-" + std::to_string(stamp));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return folder;
}

TEST(LocalName, OneSafeComponentPerName) {
  // 304 units, 49 too many: the cut should leave 251 times 'n' and ".txt".
  const std::string long_name = std::string(300, 'n') + ".txt";
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"..", "_"},           {".", "_"},           {"", "_"},           {"...", "_"},
      {"a/b", "a_b"},        {"C:x", "C_x"},       {"a:b", "a_b"},      {"con.txt", "_con.txt"},
      {"COM1", "_COM1"},     {"lpt1.txt", "_lpt1.txt"}, {"NUL ", "_NUL"}, {"x. ", "x"},
      {"a\\..\\b", "a_.._b"}, {"t\x01\x1f", "t__"}, {"*?<>|\"", "______"}, {"CONSOLE", "CONSOLE"},
      {"name.", "name"},     {"com10", "com10"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_safe_name(c.name), c.expected) << c.name;
  const std::string cut = local_safe_name(long_name);
  EXPECT_EQ(cut.size(), LOCAL_NAME_MAX_UNITS);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
  // A cut never splits a character.
  std::string accents;
  // Two bytes per character, 400 in all. A cut at 255 would fall inside the 128th character, so it
  // moves back to 254.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  const std::string accent_cut = local_safe_name(accents);
  EXPECT_LE(accent_cut.size(), LOCAL_NAME_MAX_UNITS);
  // An odd size would mean that half a character was left at the end.
  EXPECT_EQ(accent_cut.size() % 2, 0u);
  EXPECT_EQ(local_numbered_name("photo.jpg", 3), "photo_3.jpg");
  // "_12" needs three units, so 252 of the 255 remain and the length stays at the limit.
  EXPECT_EQ(local_numbered_name(std::string(255, 'x'), 12).size(), LOCAL_NAME_MAX_UNITS);
}

// The rows share one folder and depend on their order: the second and third "dup.txt" are numbered
// because the first exists, and the empty path at the end becomes "_", which the first row has
// already made a folder.
TEST(LocalOutput, HostileNamesStayInTheFolder) {
  const fs::path folder = fresh_folder("hostile");
  const std::string long_name(300, 'L');
  const struct {
    std::string relative;
    std::string expected;  // path below the folder
  } cases[] = {
      {"/../../evil", "_/_/evil"},
      {"/a/b", "a/b"},
      {"/C:x", "C_x"},
      {"/con.txt", "_con.txt"},
      {"/COM1", "_COM1"},
      {"/x. ", "x"},
      {"/" + long_name, std::string(255, 'L')},
      {"/Case", "Case"},
#ifdef _WIN32
      {"/case", "case_1"},  // names differ only in case on the host file system
#else
      {"/case", "case"},
#endif
      {"/" + std::string(200, 'd') + "/" + std::string(200, 'f'), std::string(200, 'd') + "/" + std::string(200, 'f')},
      {"/dup.txt", "dup.txt"},
      {"/dup.txt", "dup_1.txt"},
      {"/dup.txt", "dup_2.txt"},
      {"", "__1"},  // "_" is the folder made for ".." above
  };
  for (const auto& c : cases) {
    local_file file;
    ASSERT_TRUE(open_local_file(folder.string().c_str(), c.relative.c_str(), &file)) << c.relative;
    ASSERT_TRUE(file.write("x", 1));
    ASSERT_TRUE(file.close());
    // canonical resolves links and "..", so a file that landed outside the folder could not
    // compare equal.
    const fs::path real = fs::canonical(file.path());
    EXPECT_EQ(real, fs::canonical(folder) / c.expected) << c.relative;
  }
}

TEST(LocalOutput, FoldersAloneAndDiscardedFiles) {
  const fs::path folder = fresh_folder("folders");
  // The ".." in the middle becomes a folder named "_" instead of leading upwards. "inode_5_CON"
  // stays as it is, since a device name must be the whole part before the dot.
  ASSERT_TRUE(make_local_folder(folder.string().c_str(), "inode_2/../inode_5_CON"));
  EXPECT_TRUE(fs::is_directory(folder / "inode_2" / "_" / "inode_5_CON"));
  local_file file;
  // The existing "inode_2" is a real folder, so it is entered again, not numbered.
  ASSERT_TRUE(open_local_file(folder.string().c_str(), "/inode_2/partial.bin", &file));
  ASSERT_TRUE(file.write("xyz", 3));
  const std::string path = file.path();
  EXPECT_TRUE(file.discard());
  // discard closes the file before deleting it, which is why no separate close is needed above.
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(fs::exists(fs::path(path)));
}

#ifndef _WIN32
// Both a link and a plain file can hold the name a folder needs; in each case a numbered folder
// must be made beside it.
TEST(LocalOutput, AFileInTheWayOfAFolderIsNotEntered) {
  const fs::path folder = fresh_folder("in_the_way");
  fs::create_directories(folder);
  // The link leads to the root folder, so following it would try to create "x" there.
  fs::create_directory_symlink("/", folder / "link");
  { local_file f; ASSERT_TRUE(open_local_file(folder.string().c_str(), "/plain", &f)); }
  local_file through_link;
  ASSERT_TRUE(open_local_file(folder.string().c_str(), "/link/x", &through_link));
  EXPECT_EQ(fs::path(through_link.path()).parent_path().filename(), "link_1");
  local_file below_file;
  // Making "plain" reports that it exists, and opening it as a folder fails because it is a file,
  // so "plain_1" is next.
  ASSERT_TRUE(open_local_file(folder.string().c_str(), "/plain/y", &below_file));
  EXPECT_EQ(fs::path(below_file.path()).parent_path().filename(), "plain_1");
}

TEST(LocalOutput, AnUnwritableFolderFailsCleanly) {
  local_file file;
  // On Linux this is a regular file. make_folder accepts it because it exists; opening it with
  // O_DIRECTORY is what fails.
  EXPECT_FALSE(open_local_file("/proc/version", "/x", &file));
  EXPECT_FALSE(file.is_open());
}
#endif

}  // namespace
