// The real program, started from a folder that holds something broken, opens its main window and
// keeps answering: a module library of the other architecture, malformed language entries, a
// missing or broken Resource.dll; without its languages folder it says so once, not once per
// module. (A program folder past MAX_PATH is tried by
// long_folder_test.sh: Wine starts such a program only from the Unix side.)
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/program_copy_test_support.h"
#include "testing/modules/standin_protocol.h"
#include "testing/support/test_paths.h"
#include "testing/support/wide_files.h"
#include "toolkit/resources/wide_files.h"

namespace {

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  return kvtest::write_file(LongPathForm(path), bytes);
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  ReadWholeFile(path, bytes, 1 << 20);
  return bytes;
}

bool Place(const wchar_t* built, const std::wstring& to) {
  return shelltest::CopyOneFile(std::wstring(L"" KV_STANDIN_DIR L"\\") + built, to);
}

struct Case {
  const char* name;
  // Breaks something in the program folder; false when that could not be done.
  std::function<bool(const std::wstring& folder)> setup;
  // The main window's title (English string 2 unless the case changes it).
  const wchar_t* title = L"Korvalen";
  // Whether the Home stand-in runs, seen in its log.
  bool home_runs = true;
};

const Case kCases[] = {
    {"ModuleOfTheOtherArchitecture",
     [](const std::wstring& folder) {
       return Place(L"standin_other_arch.dll", folder + L"Home.dll") &&
              Place(L"standin_other_arch.dll", folder + L"Velmora.dll");
     },
     L"Korvalen", false},
    {"MalformedLanguageEntries",
     [](const std::wstring& folder) {
       const std::string entries = "<?xml version=\"1.0\" encoding=\"utf-8\"?><string>"
                                   "<s>no id</s><s id=\"abc\">not a number</s>"
                                   "<s id=\"5\">bad \xC3\x28 \xFF\xFE UTF-8 \xE6\x97</s>"
                                   "<s id=\"6\">" + std::string(1 << 20, 'x') + "</s>"
                                   "<s id=\"1\">Tahoma</s><s id=\"2\">Title after bad entries</s></string>";
       return WriteBytes(folder + L"languages\\eng.xml", entries);
     },
     L"Title after bad entries"},
    {"ResourceDllThatIsNotADll",
     [](const std::wstring& folder) { return WriteBytes(folder + L"Resource.dll", "MZ but nothing else"); }},
    {"ResourceDllWithoutIcon2000",
     [](const std::wstring& folder) { return Place(L"standin_resources_no_icon.dll", folder + L"Resource.dll"); }},
    {"ResourceDllWithoutPng3002",
     [](const std::wstring& folder) { return Place(L"standin_resources_no_png.dll", folder + L"Resource.dll"); }},
    {"ResourceDllWithCorruptPng3002",
     [](const std::wstring& folder) { return Place(L"standin_resources_corrupt_png.dll", folder + L"Resource.dll"); }},
    {"ResourceDllMissing", [](const std::wstring&) { return true; }},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BrokenProgramFolder : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenProgramFolder, MainWindowOpensAndKeepsAnswering) {
  const Case& c = GetParam();
  const std::wstring base = kvtest::widen(kvtest::scratch_dir()) + L"\\";
  const std::wstring folder = base + L"program\\";
  shelltest::RemoveFolder(folder);
  ASSERT_TRUE(shelltest::CopyProgram(L"" KV_BIN_DIR L"\\", folder));
  ASSERT_TRUE(Place(L"standin_module.dll", folder + L"Home.dll"));
  ASSERT_TRUE(c.setup(folder));
  {
    shelltest::ProgramProcess korvalen(folder + L"Korvalen.exe");
    ASSERT_TRUE(korvalen.started()) << "error " << korvalen.start_error();
    HWND window = korvalen.WaitForWindow({800, 563}, 60000);
    ASSERT_NE(window, nullptr) << "no main window";
    DWORD_PTR answer = 0;
    EXPECT_TRUE(::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) << "not answering";
    wchar_t title[256] = L"";
    ::GetWindowTextW(window, title, 256);
    EXPECT_STREQ(title, c.title);
    EXPECT_FALSE(korvalen.WaitForExit(500)) << "the program ended";
  }
  const std::string log = ReadBytes(folder + kStandinLog);
  EXPECT_EQ(log.find("Home.dll CreatePanel") != std::string::npos, c.home_runs) << log;
  shelltest::RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenProgramFolder, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

BOOL CALLBACK CollectMessageBox(HWND window, LPARAM argument) {
  auto* search = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(argument);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t name[16] = L"";
  ::GetClassNameW(window, name, 16);
  if (owner == search->first && ::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
    search->second.push_back(window);
  }
  return TRUE;
}

// The program's message boxes now shown.
std::vector<HWND> MessageBoxes(HANDLE process) {
  std::pair<DWORD, std::vector<HWND>> search(::GetProcessId(process), {});
  ::EnumWindows(&CollectMessageBox, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

TEST(ProgramFolderWithoutLanguages, OneMessageBoxForTheProgramAndBothModules) {
  const std::wstring folder = kvtest::widen(kvtest::scratch_dir()) + L"\\program\\";
  shelltest::RemoveFolder(folder);
  ASSERT_TRUE(shelltest::CopyProgram(L"" KV_BIN_DIR L"\\", folder));
  shelltest::RemoveFolder(folder + L"languages\\");
  for (const wchar_t* module : {L"Velmora.dll", L"Strandex.dll"}) {
    ASSERT_TRUE(shelltest::CopyOneFile(std::wstring(L"" KV_BIN_DIR L"\\") + module, folder + module));
  }
  {
    shelltest::ProgramProcess korvalen(folder + L"Korvalen.exe");
    ASSERT_TRUE(korvalen.started()) << "error " << korvalen.start_error();
    // Each box holds the start until it is answered; the modules load before the window shows.
    std::set<HWND> answered;
    HWND window = nullptr;
    for (int step = 0; step < 600 && window == nullptr; ++step) {
      for (HWND box : MessageBoxes(korvalen.handle())) {
        if (answered.insert(box).second) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      window = korvalen.WaitForWindow({800, 563}, 100);
    }
    ASSERT_NE(window, nullptr) << "no main window";
    for (HWND box : MessageBoxes(korvalen.handle())) answered.insert(box);
    EXPECT_EQ(answered.size(), 1u);
    DWORD_PTR answer = 0;
    EXPECT_TRUE(::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) << "not answering";
  }
  shelltest::RemoveFolder(folder);
}

}  // namespace
