// The engine road through the real program: Korvalen.exe starts with the Home stand-in and the
// engine-driving Soldrane stand-in, which runs the image job, carving and both searches on a
// drive letter that maps a ground-truth carving image. The partition image must equal the
// volume, and the carved folder the files the fixture planted (imagemagick pictures).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "module_contract/module_interface.h"
#include "shell/program_copy_test_support.h"
#include "testing/modules/standin_protocol.h"
#include "testing/support/drive_slot.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and 0x1A bytes as they are. A file that cannot be opened reads as an
// empty string, without an error.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keyed by file name, so the order in which the folder lists its files does not matter. Subfolders
// are not descended into.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = Bytes(entry.path());
  return files;
}

// Gives no lines while the file does not exist, so the log can be polled before the module has
// written to it.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EngineRoad, SoldraneImagesCarvesAndSearchesADriveLetterInsideKorvalen) {
  const std::string name = "carve-4096-random";
  const fs::path volume_image = kvtest::fixture_path(name + ".img");
  kvtest::DriveSlot drive('M', volume_image.string());
  ASSERT_TRUE(drive.mapped());

  const fs::path scratch = kvtest::scratch_dir();
  const fs::path program = scratch / "program";
  const fs::path output = scratch / "output";
  // Leftovers must go first: the log lies in the program folder, and an old "finished" line in it
  // would end the wait at once.
  shelltest::RemoveFolder(program.wstring() + L"\\");
  fs::remove_all(output);
  // Creates the output folder along with its subfolder; the partition image is written directly
  // into the former.
  fs::create_directories(output / "carved");
  ASSERT_TRUE(shelltest::CopyProgram(L"" KV_BIN_DIR L"\\", program.wstring() + L"\\"));
  ASSERT_TRUE(shelltest::CopyOneFile(L"" KV_STANDIN_DIR L"\\standin_module.dll", (program / "Home.dll").wstring()));
  ASSERT_TRUE(
      shelltest::CopyOneFile(L"" KV_STANDIN_DIR L"\\standin_soldrane.dll", (program / "Soldrane.dll").wstring()));
  // A full path, because the profile functions look for a bare file name in the Windows directory.
  const std::wstring settings = (program / "soldrane.ini").wstring();
  ::WritePrivateProfileStringA("road", "volume", drive.device_name().c_str(), fs::path(settings).string().c_str());
  ::WritePrivateProfileStringW(L"road", L"image", (output / "partition.img").wstring().c_str(), settings.c_str());
  ::WritePrivateProfileStringW(L"road", L"carving", ((output / "carved").wstring() + L"\\").c_str(),
                               settings.c_str());

  const fs::path log = program / kStandinLog;
  {
    // The block ends this object's life before the log is read for the last time and the output
    // files are compared.
    shelltest::ProgramProcess korvalen((program / "Korvalen.exe").wstring());
    ASSERT_TRUE(korvalen.started()) << "error " << korvalen.start_error();
    HWND window = korvalen.WaitForWindow({800, 563}, 60000);
    ASSERT_NE(window, nullptr);
    DWORD_PTR answer = 1;
    // The window belongs to another process, so the request has a limit of 10 seconds; a plain
    // send could block the test for good.
    ASSERT_TRUE(::SendMessageTimeoutW(window, WM_SHELL_REQUEST, SHELL_SHOW_MODULE_FIRST + 4, 0, SMTO_ABORTIFHUNG,
                                      10000, &answer));
    // The unsigned difference of two tick counts stays right even when the counter wraps between
    // them.
    const DWORD start = ::GetTickCount();
    const auto finished = [&] {
      const auto lines = Lines(log);
      return std::find(lines.begin(), lines.end(), "Soldrane.dll finished") != lines.end();
    };
    while (!finished() && ::GetTickCount() - start < 120000) ::Sleep(50);
    // Reads the log once more, so a finish written during the last 50 ms sleep still counts.
    ASSERT_TRUE(finished()) << "the jobs did not end within 2 minutes";
  }

  // Each job started, and its final message came in the order the stand-in chains them.
  const std::vector<std::string> lines = Lines(log);
  // Each entry is the start of a line. Those ending in a space leave the value after it open, so
  // "message 2025 0 " accepts any last number.
  const char* const expected_in_order[] = {
      "Soldrane.dll RunCommand 0",           "Soldrane.dll StartDiskImage 1",
      "Soldrane.dll message 2029 0 0",       "Soldrane.dll StartSearchUnFiles 1",
      "Soldrane.dll message 2032 0 0",       "Soldrane.dll StartQuicklySearchPartition 1",
      "Soldrane.dll message 2025 0 ",        "Soldrane.dll StartDeeplySearchPartition 1",
      "Soldrane.dll message 2026 1000 ",     "Soldrane.dll finished"};
  auto at = lines.begin();
  // Each search goes on from the previous match, so the lines must come in this order, while other
  // lines may stand between them.
  for (const char* expected : expected_in_order) {
    at = std::find_if(at, lines.end(), [&](const std::string& line) { return line.rfind(expected, 0) == 0; });
    ASSERT_NE(at, lines.end()) << "no \"" << expected << "\" in order in the module's log";
  }
  // Messages 2028 and 2031 only have to appear at least once, at any place in the log.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Soldrane.dll message 2028 ", 0) == 0; }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Soldrane.dll message 2031 ", 0) == 0; }));

  // Compares inside EXPECT_TRUE so that a mismatch prints the short message and not two whole
  // images.
  EXPECT_TRUE(Bytes(output / "partition.img") == Bytes(volume_image)) << "the partition image differs from the volume";
  const auto carved = FolderContents(output / "carved");
  const auto planted = FolderContents(kvtest::fixture_path(name + ".expected"));
  // The loop below finds missing or changed files; the equal count rules out extra ones.
  EXPECT_EQ(carved.size(), planted.size());
  for (const auto& [file, bytes] : planted) {
    const auto found = carved.find(file);
    ASSERT_NE(found, carved.end()) << file;
    EXPECT_TRUE(found->second == bytes) << file;
  }
  // Reached only when no ASSERT has failed, so a failed run leaves its files for inspection until
  // the next run removes them.
  shelltest::RemoveFolder(program.wstring() + L"\\");
  fs::remove_all(output);
}

}  // namespace
