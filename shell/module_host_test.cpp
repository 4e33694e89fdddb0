#include "shell/module_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module_contract/settings_file.h"
#include "shell/main_dialog.h"
#include "shell/settings_menu.h"
#include "shell/shell_test_support.h"
#include "testing/modules/standin_protocol.h"
#include "testing/support/watchdog.h"

namespace {

using Lines = std::vector<std::string>;

// The main window with stand-ins for Home, the shredder and the defragmenter.
class ModuleRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::Clean();
    for (const wchar_t* as : {L"Home.dll", L"Strandex.dll", L"Velmora.dll"}) {
      shelltest::PlaceStandin(L"standin_module.dll", as);
    }
    ::DeleteFileW(GetSettingsFilePath().c_str());
    Open();
  }
  void TearDown() override {
    Close();
    ::DeleteFileW(GetSettingsFilePath().c_str());
    shelltest::Clean();
  }
  void Open() {
    dialog_ = std::make_unique<CMainDlg>();
    ASSERT_NE(dialog_->CreateToolkitDialog(nullptr, nullptr), nullptr);
    ::ShowWindow(dialog_->hwnd(), SW_SHOW);
    shelltest::Pump(30);
    // What opening logged is dropped, so a test sees only the lines its own actions caused.
    shelltest::ClearLog();
  }
  void Close() {
    if (dialog_ != nullptr && dialog_->hwnd() != nullptr) ::DestroyWindow(dialog_->hwnd());
    dialog_.reset();
    shelltest::Pump();
    shelltest::DropQuit();
  }
  void Request(WPARAM code, LPARAM argument = 0) {
    // Every code, known or not, is expected to be answered with 0.
    EXPECT_EQ(::SendMessageW(dialog_->hwnd(), WM_SHELL_REQUEST, code, argument), 0);
    shelltest::Pump();
  }
  // The stand-in windows now shown, by library name.
  Lines Shown() {
    Lines shown;
    HWND sub = dialog_->host().container()->sub_window();
    for (HWND child = ::GetWindow(sub, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      // A window counts as visible only while its parents are visible too, so the main window must
      // be shown for this list to mean anything.
      if (!::IsWindowVisible(child)) continue;
      char name[64];
      ::GetWindowTextA(child, name, 64);
      shown.push_back(name);
    }
    return shown;
  }
  static bool Logged(const std::string& line) {
    const Lines lines = shelltest::LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<CMainDlg> dialog_;
};

TEST_F(ModuleRequests, StartLoadsEveryModuleAndShowsHome) {
  Close();
  shelltest::ClearLog();
  Open();
  EXPECT_TRUE(dialog_->host().IsLoaded(1));
  EXPECT_TRUE(dialog_->host().IsLoaded(96));
  EXPECT_TRUE(dialog_->host().IsLoaded(97));
  EXPECT_EQ(Shown(), Lines{"Home.dll"});
  EXPECT_EQ(dialog_->host().current_module(), 1);
}

TEST_F(ModuleRequests, ShowModuleRequestShowsOnlyThatModule) {
  // Sent by Home through its own window, as a module does.
  HWND home = ::FindWindowExW(dialog_->host().container()->sub_window(), nullptr, nullptr, L"Home.dll");
  ASSERT_NE(home, nullptr);
  ::SendMessageW(home, WM_STANDIN_REQUEST, 107, 0);
  // Code 107 is module 97. Home is only hidden and must get no command of its own.
  EXPECT_EQ(Shown(), Lines{"Velmora.dll"});
  EXPECT_TRUE(Logged("Velmora.dll RunCommand 0"));
  EXPECT_FALSE(Logged("Home.dll RunCommand 0"));
}

TEST_F(ModuleRequests, HomeCommandShowsHomeWithCommand100) {
  // Leaves Home first, so that the next request really has to bring it back.
  Request(107);
  Request(8);
  EXPECT_EQ(Shown(), Lines{"Home.dll"});
  EXPECT_TRUE(Logged("Home.dll RunCommand 100"));
}

TEST_F(ModuleRequests, MissingModuleLeavesNoModuleShown) {
  Request(104);  // Soldrane.dll is not there
  // Home is hidden as well, although the module asked for never came.
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(dialog_->host().IsLoaded(94));
}

TEST_F(ModuleRequests, ModuleLoadedLateIsShownAlone) {
  // The file arrives after start-up loading, so the request itself has to load it.
  shelltest::PlaceStandin(L"standin_module.dll", L"Soldrane.dll");
  Request(104);
  EXPECT_EQ(Shown(), Lines{"Soldrane.dll"});
  EXPECT_TRUE(Logged("Soldrane.dll RunCommand 0"));
}

TEST_F(ModuleRequests, TheShredderLibraryShowsItsPageAndAsksForHome) {
  Close();
  ASSERT_TRUE(::CopyFileW(L"" KV_MODULE_DIR "\\Strandex.dll", (shelltest::Folder() + L"Strandex.dll").c_str(),
                          FALSE));
  Open();
  ASSERT_TRUE(dialog_->host().IsLoaded(96));
  Request(106);
  HWND sub = dialog_->host().container()->sub_window();
  HWND page = ::FindWindowExW(sub, nullptr, L"CStrandexDlg", nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(::IsWindowVisible(page));
  // The page's return-home button (item 60001) asks the main window for Home.
  HWND view = ::GetWindow(page, GW_CHILD);
  RECT client;
  ::GetClientRect(view, &client);
  shelltest::ClickAt(view, {30, client.bottom - 40});
  shelltest::Pump(50);
  EXPECT_EQ(Shown(), Lines{"Home.dll"});
}

TEST_F(ModuleRequests, TheDefragmenterLibraryShowsItsPageAndClosesCleanly) {
  Close();
  ASSERT_TRUE(::CopyFileW(L"" KV_MODULE_DIR "\\Velmora.dll", (shelltest::Folder() + L"Velmora.dll").c_str(),
                          FALSE));
  Open();
  ASSERT_TRUE(dialog_->host().IsLoaded(97));
  Request(107);
  HWND sub = dialog_->host().container()->sub_window();
  HWND page = ::FindWindowExW(sub, nullptr, L"CVelmoraDlg", nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(::IsWindowVisible(page));
  HWND view = ::GetWindow(page, GW_CHILD);
  EXPECT_NE(::GetDlgItem(view, 20002), nullptr);  // the volume list
  {
    // The watchdog lives only for this block and so times nothing but the closing. The Close in
    // TearDown then finds no dialog left.
    kvtest::Watchdog watchdog("closing the defragmenter page");
    Close();
  }
  EXPECT_FALSE(::IsWindow(page));
}

TEST_F(ModuleRequests, LanguageGoesToEveryModuleButNotTheMainWindow) {
  Request(1, 805);
  for (const char* module : {"Home.dll", "Strandex.dll", "Velmora.dll"}) {
    EXPECT_TRUE(Logged(std::string(module) + " ApplyLanguage 805")) << module;
  }
  wchar_t title[64];
  ::GetWindowTextW(dialog_->hwnd(), title, 64);
  EXPECT_STREQ(title, L"Korvalen");
  // Odd language ids reach the modules as they are; nothing breaks.
  Request(1, 0);
  Request(1, 99999);
  EXPECT_TRUE(Logged("Home.dll ApplyLanguage 99999"));
}

TEST_F(ModuleRequests, UnknownCodesDoNothing) {
  const Lines before = Shown();
  // 99 and 108 lie just outside the module codes 100 to 107. WPARAM is unsigned, so -1 is its
  // largest value and tries the upper bound.
  for (WPARAM code : {WPARAM(0), WPARAM(9), WPARAM(99), WPARAM(108), WPARAM(111), WPARAM(-1)}) {
    Request(code, 5);
  }
  EXPECT_TRUE(shelltest::LogLines().empty());
  EXPECT_EQ(Shown(), before);
}

TEST_F(ModuleRequests, ClosingDestroysEachModuleOnceBeforeAnyLibraryGoes) {
  // The log was cleared at the end of Open, so the lines read next come from closing alone.
  Close();
  const Lines lines = shelltest::LogLines();
  int destroys = 0;
  bool detached = false;
  // The flag checks the order: once one library has logged its detach, any later Destroy is a
  // failure.
  for (const std::string& line : lines) {
    if (line.find(" Destroy") != std::string::npos) {
      EXPECT_FALSE(detached) << "Destroy after a library was freed";
      ++destroys;
    }
    if (line.find(" detach") != std::string::npos) detached = true;
  }
  EXPECT_EQ(destroys, 3);
  EXPECT_TRUE(detached);
}

TEST_F(ModuleRequests, SettingsMenuChoiceWritesAndBroadcasts) {
  // SetUp deleted the settings file, so 807 is expected to differ from the language read here and
  // to be written and broadcast.
  RunSettingsCommand(807, ReadLanguageSetting(), dialog_->host());
  EXPECT_EQ(ReadLanguageSetting(), 807);
  EXPECT_TRUE(Logged("Velmora.dll ApplyLanguage 807"));
  shelltest::ClearLog();
  // The language already set: no write, no broadcast.
  RunSettingsCommand(807, ReadLanguageSetting(), dialog_->host());
  EXPECT_TRUE(shelltest::LogLines().empty());
}

// Module files that offer no module: the window opens and none of them stays loaded.
TEST(ModuleLoading, BrokenModulesAreNotLoadedAndTheirLibrariesAreFreed) {
  shelltest::Clean();
  // These files are meant to stop LoadModule at different points: a factory that refuses, one that
  // succeeds without an object, a panel that is not created, and a library without the factory.
  // The text file further down fails at LoadLibrary itself.
  shelltest::PlaceStandin(L"standin_refuses.dll", L"Pellaton.dll");
  shelltest::PlaceStandin(L"standin_null_object.dll", L"Morsvik.dll");
  shelltest::PlaceStandin(L"standin_null_panel.dll", L"Talmero.dll");
  shelltest::PlaceStandin(L"standin_no_factory.dll", L"Birkend.dll");
  {
    // The stream closes at the end of this block, so the file is complete on disk before the
    // window tries to load it.
    std::ofstream not_a_library(std::filesystem::path(shelltest::Folder() + L"Quenmar.dll"));
    not_a_library << "MZ but nothing more";
  }
  {
    // The dialog has its own block so that it is gone before the final pump and cleaning.
    CMainDlg dialog;
    ASSERT_NE(dialog.CreateToolkitDialog(nullptr, nullptr), nullptr);
    for (ModuleId id : {90, 91, 92, 93, 95}) EXPECT_FALSE(dialog.host().IsLoaded(id)) << id;
    // Quenmar.dll is left out: it is no library, so there is nothing that could have stayed
    // loaded.
    for (const wchar_t* file : {L"Pellaton.dll", L"Morsvik.dll", L"Talmero.dll", L"Birkend.dll"}) {
      EXPECT_EQ(::GetModuleHandleW((shelltest::Folder() + file).c_str()), nullptr)
          << "still loaded";
    }
    // A module whose panel failed was destroyed again.
    const Lines lines = shelltest::LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Talmero.dll Destroy")), 1);
    // Asked for again, it is tried again and still not kept.
    ::SendMessageW(dialog.hwnd(), WM_SHELL_REQUEST, 102, 0);
    // Code 102 asks for module 92. Its first failure left nothing in the maps, so LoadModule runs
    // in full again and must free the library again.
    EXPECT_EQ(::GetModuleHandleW((shelltest::Folder() + L"Talmero.dll").c_str()), nullptr);
    ::DestroyWindow(dialog.hwnd());
  }
  shelltest::Pump();
  shelltest::DropQuit();
  shelltest::Clean();
}

}  // namespace
