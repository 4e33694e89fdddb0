// Tessary.dll through its exports (loaded as other programs load it, cdecl pointers by name), and
// the restart with the system calls replaced.
#include "common/tessary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Loads the DLL and resolves its exports through member initializers. These run in declaration
// order, so library must stay the first member: get() reads it. An export that is not found leaves
// a null pointer.
struct Exports {
  HMODULE library = ::LoadLibraryW(L"" KV_TESSARY_DLL);
  template <typename F>
  F get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  }
  // decltype takes each pointer type from the header's declaration, so signature and calling
  // convention follow it when it changes.
  decltype(&qmx_CheckFilePath) check = get<decltype(&qmx_CheckFilePath)>("qmx_CheckFilePath");
  decltype(&qmx_ExpandPath) expand = get<decltype(&qmx_ExpandPath)>("qmx_ExpandPath");
  decltype(&qmx_DoesFileExist) file_exists = get<decltype(&qmx_DoesFileExist)>("qmx_DoesFileExist");
  decltype(&qmx_DoesDirectoryExist) directory_exists = get<decltype(&qmx_DoesDirectoryExist)>("qmx_DoesDirectoryExist");
  decltype(&qmx_IsX64System) is_x64 = get<decltype(&qmx_IsX64System)>("qmx_IsX64System");
  decltype(&ReleaseDirectory) release = get<decltype(&ReleaseDirectory)>("ReleaseDirectory");
  decltype(&DoRemoveDirectory) remove = get<decltype(&DoRemoveDirectory)>("DoRemoveDirectory");
  decltype(&CreatDir) create = get<decltype(&CreatDir)>("CreatDir");
};

// The DLL is loaded on the first call and is not unloaded here, so the pointers serve all the
// tests.
const Exports& Tessary() {
  static const Exports exports;
  return exports;
}

// The folder calls return the length without the terminating null, which is what the string
// constructor needs.
std::wstring Folder(UINT(WINAPI* folder_of)(LPWSTR, UINT)) {
  wchar_t folder[MAX_PATH];
  return std::wstring(folder, folder_of(folder, MAX_PATH));
}

// Creates or overwrites a one-character file; its folder must exist already.
void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

TEST(Tessary, EveryExportIsThere) {
  const Exports& t = Tessary();
  // A fatal check, because without the library the pointers below are null and is_x64 would be
  // called through one.
  ASSERT_NE(t.library, nullptr);
  for (const void* f : {(const void*)t.check, (const void*)t.expand, (const void*)t.file_exists,
                        (const void*)t.directory_exists, (const void*)t.is_x64, (const void*)t.release,
                        (const void*)t.remove, (const void*)t.create}) {
    EXPECT_NE(f, nullptr);
  }
  // Only looked up, never called through the DLL: that copy would make the real system calls.
  EXPECT_NE(::GetProcAddress(t.library, "ReStart"), nullptr);
  EXPECT_EQ(t.is_x64(), 0);  // a 64-bit process is not under WOW64
}

TEST(Tessary, CheckFilePath) {
  const std::wstring windows = Folder(::GetWindowsDirectoryW);
  const std::wstring system = Folder(::GetSystemDirectoryW);
  struct Case {
    std::wstring in;
    int kind;
    HRESULT result;
    std::wstring out;  // empty: not checked
  };
  const Case cases[] = {
      {L"file:///" + windows, 2, S_OK, windows},
      {L"FILE:///" + windows, 0, S_OK, windows},
      {L"http://example.com/x", 0, E_FAIL, L""},
      {L"file:///C:/a://b", 0, E_FAIL, L""},
      {L"", 0, E_FAIL, L""},
      {L"   \t ", 0, E_FAIL, L""},
      {L"\"  \"", 0, E_FAIL, L""},
      {windows, 7, S_FALSE, windows},
      {windows, 1, S_FALSE, windows},
      {L"  \"" + windows + L"\"  ", 2, S_OK, windows},
      {L"%WINDIR%", 2, S_OK, L""},
      {L"kernel32.dll", 1, S_OK, system + L"\\kernel32.dll"},
      {std::wstring(780, L'a'), 0, S_FALSE, std::wstring(780, L'a')},
      {std::wstring(5000, L'b'), 0, S_FALSE, std::wstring(5000, L'b')},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, since the call replaces the string with its cleaned text.
    std::wstring path = c.in;
    // The failure message shows at most 40 characters, which keeps the 5000-character case
    // readable.
    EXPECT_EQ(Tessary().check(path, c.kind), c.result) << c.in.substr(0, 40).c_str();
    if (!c.out.empty()) { EXPECT_EQ(path, c.out); }
  }
}

TEST(Tessary, ExpandPath) {
  const std::wstring windows = Folder(::GetWindowsDirectoryW);
  const std::wstring system = Folder(::GetSystemDirectoryW);
  ::SetEnvironmentVariableW(L"KV_LONG", std::wstring(700, L'z').c_str());
  struct Case {
    std::wstring in;
    bool result;
    std::wstring out;
  };
  // A relative name found in neither system folder still answers true and stays as typed. KV_LONG
  // holds 700 characters, so the last case needs 700 + 1 + 700 = 1401 and is refused, with the
  // unexpanded text left in the buffer.
  const Case cases[] = {
      {L"%WINDIR%\\notepad.exe", true, windows + L"\\notepad.exe"},
      {L"kernel32.dll", true, system + L"\\kernel32.dll"},
      {L"no-such-name.xyz", true, L"no-such-name.xyz"},
      {L" \"C:\\My Files\\\"x\" ", true, L"C:\\My Files\\x"},
      {L"\\\\server\\share", true, L"\\\\server\\share"},
      {L"\"\"", false, L""},
      {L" \t", false, L""},
      {L"%KV_LONG%\\%KV_LONG%", false, L"%KV_LONG%\\%KV_LONG%"},  // past 779: refused, never cut
  };
  for (const Case& c : cases) {
    // The array starts zeroed because copy() writes no terminating null.
    wchar_t buffer[kTessaryPathChars] = L"";
    c.in.copy(buffer, kTessaryPathChars - 1);
    EXPECT_EQ(Tessary().expand(buffer), c.result) << c.in.c_str();
    EXPECT_EQ(std::wstring(buffer), c.out) << c.in.c_str();
  }
  // An unterminated buffer is refused.
  std::vector<wchar_t> full(kTessaryPathChars, L'q');
  // With no null among the 780 characters, the measured length is 780, above the limit of 779, so
  // the call stops before it changes anything.
  EXPECT_FALSE(Tessary().expand(full.data()));
}

TEST(Tessary, ExistenceTests) {
  const std::wstring windows = Folder(::GetWindowsDirectoryW);
  const std::wstring system = Folder(::GetSystemDirectoryW);
  // One trailing separator of either kind is dropped before the lookup, so both spellings find the
  // folder.
  EXPECT_TRUE(Tessary().directory_exists((windows + L"\\").c_str()));
  EXPECT_TRUE(Tessary().directory_exists((windows + L"/").c_str()));
  EXPECT_FALSE(Tessary().file_exists(windows.c_str()));
  EXPECT_TRUE(Tessary().file_exists((system + L"\\kernel32.dll").c_str()));
  EXPECT_TRUE(Tessary().file_exists((system + L"\\kernel3?.dll").c_str()));  // wildcards match
  EXPECT_FALSE(Tessary().directory_exists((system + L"\\kernel32.dll").c_str()));
  EXPECT_FALSE(Tessary().file_exists(nullptr));
  EXPECT_FALSE(Tessary().directory_exists(nullptr));
}

TEST(Tessary, CreatDir) {
  const fs::path base = fs::path(kvtest::scratch_dir()) / "create";
  fs::remove_all(base);
  // "a" exists beforehand, so the call has to accept an existing level and then create "b" and "c"
  // below it.
  fs::create_directories(base / "a");
  const std::string deep = (base / "a" / "b" / "c").string();
  EXPECT_EQ(Tessary().create(deep.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  // Existing levels are accepted only on the way down; the last one must be new.
  EXPECT_EQ(Tessary().create(deep.c_str()), -1);  // exists already
  // The leading backslash makes the first level an empty string, which can be neither found nor
  // created, so the walk ends at once. "\a" below fails the same way.
  EXPECT_EQ(Tessary().create("\\\\server\\share\\a"), -1);
  EXPECT_EQ(Tessary().create("\\a"), -1);
  // A null path answers 0, the same value as success, and creates nothing.
  EXPECT_EQ(Tessary().create(nullptr), 0);
  fs::remove_all(base);
}

// Two exports are compared here: remove empties a folder and keeps it, while release also removes
// the folder itself. Each part builds its own tree under base.
TEST(Tessary, RemovesTreesAndAnswersOneOnlyWhenAllIsGone) {
  const fs::path base = fs::path(kvtest::scratch_dir()) / "remove";
  fs::remove_all(base);
  // Files, folders, a read-only file and folder, names outside the ANSI code page.
  fs::create_directories(base / "tree" / "sub" / L"\u65e5\u672c\u8a9e");
  Touch(base / "tree" / "a.txt");
  Touch(base / "tree" / "sub" / L"\u0394\u03b9\u03b1.txt");
  Touch(base / "tree" / "sub" / "readonly.txt");
  ::SetFileAttributesW((base / "tree" / "sub" / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW((base / "tree" / "sub" / L"\u65e5\u672c\u8a9e").c_str(), FILE_ATTRIBUTE_READONLY);
  // Read-only attributes are cleared before each removal. Only the top path passes through the
  // ANSI code page; names below it come from the wide search, so the Japanese and Greek ones
  // survive intact.
  EXPECT_EQ(Tessary().release((base / "tree").string().c_str()), 1);
  EXPECT_FALSE(fs::exists(base / "tree"));

  // A tree deeper than 259 characters.
  fs::path deep = base / "deep";
  while (deep.wstring().size() < 300) deep /= std::wstring(40, L'd');
  // The test adds the long-path prefix itself, as CreateDirectoryW refuses paths this long without
  // it. Each call makes one level, hence the loop below.
  ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + (base / "deep").wstring()).c_str(), nullptr));
  // level grows by the same 40-character names as deep did, so the two become equal and the loop
  // ends.
  for (fs::path level = base / "deep"; level != deep;) {
    level /= std::wstring(40, L'd');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + level.wstring()).c_str(), nullptr));
  }
  // The path passed in is the short top folder; the walk itself switches to the long form further
  // down.
  EXPECT_EQ(Tessary().release((base / "deep").string().c_str()), 1);
  EXPECT_FALSE(fs::exists(base / "deep"));

  // An empty folder: nothing to remove.
  fs::create_directories(base / "empty");
  // The search still reports "." and "..", but dot names are skipped without counting as failures,
  // so the answer is 1 and the folder stays.
  EXPECT_EQ(Tessary().remove((base / "empty").string().c_str()), 1);
  EXPECT_TRUE(fs::exists(base / "empty"));

  // A dot-named entry stays, so the folder cannot go: not reported as done.
  fs::create_directories(base / "dotted");
  Touch(base / "dotted" / ".hidden");
  Touch(base / "dotted" / "plain.txt");
  // Skipping ".hidden" is no failure, so the contents step succeeds and plain.txt is deleted. The
  // 0 comes from RemoveDirectoryW, which refuses a folder that is not empty.
  EXPECT_EQ(Tessary().release((base / "dotted").string().c_str()), 0);
  EXPECT_TRUE(fs::exists(base / "dotted" / ".hidden"));
  EXPECT_FALSE(fs::exists(base / "dotted" / "plain.txt"));

  // A missing folder is turned down before anything is searched.
  EXPECT_EQ(Tessary().remove((base / "missing").string().c_str()), 0);
  EXPECT_EQ(Tessary().release(nullptr), 0);
  fs::remove_all(base);
}

TEST(Tessary, LinksAreNeverEnteredNorRemoved) {
  const std::string root = kvtest::fixture_path("tessary");
  const std::string outside = root + "\\outside";
  // Fatal, because if the file were absent from the start, finding it afterwards would prove
  // nothing.
  ASSERT_TRUE(fs::exists(outside + "\\keep.txt"));
  // A link given as the top folder is refused before its contents are listed.
  EXPECT_EQ(Tessary().release((root + "\\toplink").c_str()), 0);
  // The answer is 0 although a.txt and sub are gone: the walk carries on past an entry it leaves
  // in place and reports the failure at the end.
  EXPECT_EQ(Tessary().release((root + "\\tree").c_str()), 0);
  EXPECT_FALSE(fs::exists(root + "\\tree\\a.txt"));
  EXPECT_FALSE(fs::exists(root + "\\tree\\sub"));
  // The target's file and its empty folder must both survive, which shows that no link was
  // followed.
  EXPECT_TRUE(fs::exists(outside + "\\keep.txt"));
  EXPECT_TRUE(fs::is_directory(outside + "\\empty"));
}

// ReStart with the system calls replaced: it never restarts this machine.
struct Recorded {
  // One text per replaced call, in the order made, so a case can compare the whole sequence at
  // once.
  std::vector<std::string> calls;
  bool open_fails = false, lookup_fails = false;
  // Becomes the last error that ReStart reads after the privilege call.
  DWORD adjust_error = 0;
};
// Global because the replacements are plain function pointers and cannot carry state of their own.
Recorded recorded;

BOOL WINAPI RecordOpen(HANDLE, DWORD, HANDLE* token) {
  recorded.calls.push_back("open");
  *token = nullptr;
  // The token stays null, so no real process token is opened whichever way the case goes.
  return !recorded.open_fails;
}
BOOL WINAPI RecordLookup(const wchar_t*, const wchar_t* name, LUID*) {
  recorded.calls.push_back(std::string("lookup ") + (std::wstring(name) == L"SeShutdownPrivilege" ? "shutdown" : "?"));
  return !recorded.lookup_fails;
}
BOOL WINAPI RecordAdjust(HANDLE, BOOL, TOKEN_PRIVILEGES* p, DWORD, TOKEN_PRIVILEGES*, DWORD*) {
  recorded.calls.push_back(p->Privileges[0].Attributes == SE_PRIVILEGE_ENABLED ? "enable" : "?");
  ::SetLastError(recorded.adjust_error);
  // TRUE even when an error was set, as the real call behaves when a privilege is not held.
  // ReStart has to notice it from the last error alone.
  return TRUE;
}
// Stands where the real restart would be; it records "reboot" only for the exact flag and reason
// expected.
BOOL WINAPI RecordExit(UINT flags, DWORD reason) {
  recorded.calls.push_back(flags == EWX_REBOOT && reason == 0 ? "reboot" : "?");
  return TRUE;
}
int WINAPI RecordBox(HWND, const char* text, const char* caption, UINT) {
  recorded.calls.push_back(std::string("box ") + caption + ": " + text);
  return IDOK;
}

// Covers the full run and a failure at each of the three privilege steps. Each failure must end
// with the message box and without a "reboot" entry.
TEST(Tessary, ReStartAsksForThePrivilegeThenRestarts) {
  TessarySystemCalls& calls = tessary_system_calls();
  // The table is shared and static, so it is put back at the end for whatever runs later.
  const TessarySystemCalls saved = calls;
  calls.open_process_token = RecordOpen;
  calls.lookup_privilege_value = RecordLookup;
  calls.adjust_token_privileges = RecordAdjust;
  calls.exit_windows = RecordExit;
  calls.message_box = RecordBox;
  const std::string box = "box Korvalen: Current proccess can't apply for the reboot priviledge!";
  struct Case {
    bool open_fails, lookup_fails;
    DWORD adjust_error;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {false, false, 0, {"open", "lookup shutdown", "enable", "reboot"}},
      {true, false, 0, {"open", box}},
      {false, true, 0, {"open", "lookup shutdown", box}},
      {false, false, ERROR_NOT_ALL_ASSIGNED, {"open", "lookup shutdown", "enable", box}},
  };
  for (const Case& c : cases) {
    // Clears the calls of the case before and sets which step fails this time.
    recorded = {{}, c.open_fails, c.lookup_fails, c.adjust_error};
    ReStart();
    EXPECT_EQ(recorded.calls, c.calls);
  }
  calls = saved;
}

}  // namespace
