// Shredding files in a scratch folder, with the product's calls behind a table that records each
// step and can fail any one of them.
#include "shredder/shred_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shredder/shred_plan.h"

namespace {

std::vector<std::string> steps;
std::vector<std::wstring> reports;
std::string failing;  // the step that fails once, at its failing_call-th call; empty for none
int failing_call = 1;
uint64_t slack = 0;  // bytes the file system reports allocated past the end of a file
std::vector<uint64_t> sizes_deleted;

bool Fails(const std::string& step) {
  steps.push_back(step);
  if (failing.empty() || step.rfind(failing, 0) != 0 || --failing_call > 0) return false;
  failing.clear();
  return true;
}

const ShredFileOps& Real() { return DefaultShredFileOps(); }

uint64_t SizeOf(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ::GetFileAttributesExW(path, GetFileExInfoStandard, &data);
  return FileSizeFromHalves(data.nFileSizeHigh, data.nFileSizeLow);
}

ShredFileOps Recording() {
  ShredFileOps ops = Real();
  ops.open = [](const wchar_t* p) { return Fails("open") ? INVALID_HANDLE_VALUE : Real().open(p); };
  ops.query = [](HANDLE f, BY_HANDLE_FILE_INFORMATION* i) {
    return Fails("query") ? FALSE : Real().query(f, i);
  };
  ops.allocation_size = [](HANDLE f) {
    BY_HANDLE_FILE_INFORMATION info = {};
    Real().query(f, &info);
    return slack == 0 ? 0 : FileSizeFromHalves(info.nFileSizeHigh, info.nFileSizeLow) + slack;
  };
  ops.create_mapping = [](HANDLE f, uint64_t s) {
    return Fails("create_mapping") ? HANDLE(nullptr) : Real().create_mapping(f, s);
  };
  ops.map_view = [](HANDLE m, uint64_t o, size_t l) {
    return Fails("map_view") ? nullptr : Real().map_view(m, o, l);
  };
  ops.flush_view = [](void* v, size_t l) {
    char step[32];
    std::snprintf(step, sizeof(step), "flush_view %02X", *static_cast<unsigned char*>(v));
    return Fails(step) ? FALSE : Real().flush_view(v, l);
  };
  ops.flush_file = [](HANDLE f) { return Fails("flush_file") ? FALSE : Real().flush_file(f); };
  ops.write = [](HANDLE f, uint64_t o, const void* d, DWORD l) {
    return Fails("write") ? FALSE : Real().write(f, o, d, l);
  };
  ops.read = [](HANDLE f, uint64_t o, void* d, DWORD l, DWORD* done) {
    return Fails("read") ? FALSE : Real().read(f, o, d, l, done);
  };
  ops.set_size = [](HANDLE f, uint64_t s) {
    return Fails("set_size " + std::to_string(s)) ? FALSE : Real().set_size(f, s);
  };
  ops.unmap_view = [](void* v) {
    const BOOL done = Real().unmap_view(v);
    return Fails("unmap_view") ? FALSE : done;
  };
  ops.move = [](const wchar_t* from, const wchar_t* to) {
    std::wstring name = to;
    return Fails("move " + std::string(1, char(name.back()))) ? FALSE : Real().move(from, to);
  };
  ops.remove = [](const wchar_t* p) {
    std::wstring name = p;
    sizes_deleted.push_back(SizeOf(p));
    return Fails("remove " + std::string(1, char(name.back()))) ? FALSE : Real().remove(p);
  };
  ops.report = [](const std::wstring& text) { reports.push_back(text); };
  return ops;
}

// Writes a driver drops: mapped ones land in private memory, plain ones nowhere.
void* PrivateView(HANDLE, uint64_t, size_t length) {
  steps.push_back("map_view");
  return ::VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
BOOL ForgetView(void* view) { return ::VirtualFree(view, 0, MEM_RELEASE); }
BOOL FlushNothing(void*, size_t) { return TRUE; }
BOOL WriteNothing(HANDLE, uint64_t, const void*, DWORD) {
  steps.push_back("write");
  return TRUE;
}

class Shredding : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"kvshred" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    ops_ = Recording();
    SetShredFileOps(&ops_);
    steps.clear();
    reports.clear();
    failing.clear();
    failing_call = 1;
    slack = 0;
    sizes_deleted.clear();
  }
  void TearDown() override {
    SetShredFileOps(nullptr);
    ShredFileOps quiet = DefaultShredFileOps();
    quiet.report = [](const std::wstring&) {};
    SetShredFileOps(&quiet);
    DeleteFileOrFolder(folder_, false);
    SetShredFileOps(nullptr);
  }
  std::wstring Make(const std::wstring& name, const std::string& content) {
    const std::wstring path = folder_ + L"\\" + name;
    std::ofstream(std::filesystem::path(path), std::ios::binary) << content;
    return path;
  }
  bool Exists(const std::wstring& name) {
    return ::GetFileAttributesW((folder_ + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string Read(const std::wstring& name) {
    std::ifstream in(std::filesystem::path(folder_ + L"\\" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::wstring folder_;
  ShredFileOps ops_;
};

TEST_F(Shredding, EachPassFlushesOnesThenZerosThenReadsBackRenamesAndDeletes) {
  const std::wstring path = Make(L"secret.txt", "abc");
  ASSERT_TRUE(ShredFile(path, 3));
  const std::vector<std::string> pass = {"map_view", "flush_view FF", "unmap_view", "flush_file",
                                         "map_view", "flush_view 00", "unmap_view", "flush_file"};
  std::vector<std::string> expected = {"open", "query", "create_mapping"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  expected.insert(expected.end(), {"open", "query", "read", "move a", "move b", "move c", "remove c"});
  EXPECT_EQ(steps, expected);
  EXPECT_FALSE(Exists(L"secret.txt"));
  EXPECT_FALSE(Exists(L"c"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(Shredding, TheReadBackDecides) {
  // Mapped writes that never reach the file are done again with plain writes, each fill through
  // a handle of its own; when those are lost too, the file stays under its name and is reported.
  struct Case {
    bool plain_writes_lost;
    bool shredded;
  } const cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    ops_.map_view = PrivateView;
    ops_.unmap_view = ForgetView;
    ops_.flush_view = FlushNothing;
    if (c.plain_writes_lost) ops_.write = WriteNothing;
    steps.clear();
    reports.clear();
    const std::wstring path = Make(L"secret.txt", "abc");
    EXPECT_EQ(ShredFile(path, 2), c.shredded);
    std::vector<std::string> expected = {"open", "query", "create_mapping"};
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"map_view", "flush_file"});
    expected.insert(expected.end(), {"open", "query", "read"});
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"open", "query", "write", "flush_file"});
    expected.insert(expected.end(), {"open", "query", "read"});
    if (c.shredded) expected.insert(expected.end(), {"move a", "move b", "remove b"});
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(reports.size(), c.shredded ? 0u : 1u);
    EXPECT_EQ(Exists(L"secret.txt"), !c.shredded);
    EXPECT_EQ(Read(L"secret.txt"), c.shredded ? "" : "abc");
    EXPECT_FALSE(Exists(L"a") || Exists(L"b"));
    ::DeleteFileW(path.c_str());
  }
}

TEST_F(Shredding, TheSlackPastTheEndIsOverwrittenAndTheFileCutBack) {
  slack = 100;
  ASSERT_TRUE(ShredFile(Make(L"secret.txt", "abc"), 1));
  std::vector<std::string> expected = {"open",          "query",         "create_mapping", "map_view",
                                       "flush_view FF", "unmap_view",    "flush_file",     "map_view",
                                       "flush_view 00", "unmap_view",    "flush_file",     "open",
                                       "query",         "read",          "write",          "query"};
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), {"open", "query", "write", "flush_file"});
  expected.insert(expected.end(), {"open", "query", "read", "set_size 3", "move a", "remove a"});
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(sizes_deleted, std::vector<uint64_t>{3});
  EXPECT_TRUE(reports.empty());

  // A file that cannot grow has only its own bytes overwritten.
  steps.clear();
  failing = "write";
  ASSERT_TRUE(ShredFile(Make(L"secret.txt", "abc"), 1));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "write"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "set_size 3"), 1);
  EXPECT_FALSE(Exists(L"secret.txt") || Exists(L"a"));
}

TEST_F(Shredding, ATakenNameStaysAndTheFileMovesOn) {
  Make(L"a", "keep");
  ASSERT_TRUE(ShredFile(Make(L"secret.txt", "abc"), 3));
  EXPECT_EQ(Read(L"a"), "keep");
  EXPECT_FALSE(Exists(L"b"));
  EXPECT_FALSE(Exists(L"c"));
}

TEST_F(Shredding, EveryFailedStepIsReportedAndNeverCountsAsShredded) {
  struct Case {
    const char* step;
    int call;
  } const cases[] = {{"open", 1},          {"query", 1},         {"create_mapping", 1}, {"map_view", 1},
                     {"flush_view FF", 1}, {"flush_view 00", 1}, {"unmap_view", 1},     {"flush_file", 1},
                     {"open", 2},          {"set_size", 1},      {"remove", 1}};
  slack = 100;
  for (const Case& c : cases) {
    steps.clear();
    reports.clear();
    failing = c.step;
    failing_call = c.call;
    const std::wstring path = Make(L"secret.txt", "abc");
    EXPECT_FALSE(ShredFile(path, 3)) << c.step << " " << c.call;
    EXPECT_EQ(reports.size(), 1u) << c.step << " " << c.call;
    EXPECT_TRUE(Exists(L"secret.txt") || Exists(L"c")) << c.step;
    ::DeleteFileW(path.c_str());
    ::DeleteFileW((folder_ + L"\\c").c_str());
  }
}

TEST_F(Shredding, RefusedPathsAreReportedAndLeftAlone) {
  const std::wstring folder = folder_ + L"\\sub";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring read_only = Make(L"ro.txt", "ro");
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  const std::wstring locked = Make(L"locked.txt", "locked");
  HANDLE lock = ::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // Overwriting a file with other names would empty them too.
  const std::wstring linked = Make(L"linked.txt", "linked");
  ASSERT_TRUE(::CreateHardLinkW((folder_ + L"\\other.txt").c_str(), linked.c_str(), nullptr));
  const std::wstring plain = Make(L"plain.txt", "plain");
  struct Case {
    std::wstring path;
    int passes;
  } const cases[] = {{L"", 3},
                     {folder_ + L"\\missing.txt", 3},
                     {folder, 3},
                     {folder_ + L"\\*.txt", 3},
                     {folder_ + L"\\" + std::wstring(300, L'x'), 3},
                     {read_only, 3},
                     {locked, 3},
                     {linked, 3},
                     {plain, -1}};
  for (const Case& c : cases) {
    reports.clear();
    EXPECT_FALSE(ShredFile(c.path, c.passes)) << std::string(c.path.begin(), c.path.end());
    EXPECT_EQ(reports.size(), 1u);
  }
  ::CloseHandle(lock);
  EXPECT_TRUE(Exists(L"sub"));
  EXPECT_EQ(Read(L"ro.txt"), "ro");
  EXPECT_EQ(Read(L"locked.txt"), "locked");
  EXPECT_EQ(Read(L"linked.txt"), "linked");
  EXPECT_EQ(Read(L"other.txt"), "linked");
  EXPECT_EQ(Read(L"plain.txt"), "plain");
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Shredding, NamedStreamsAreOutOfReach) {
  ops_.has_named_streams = [](const wchar_t*) { return true; };
  EXPECT_FALSE(ShredFile(Make(L"streams.txt", "abc"), 3));
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(Read(L"streams.txt"), "abc");
}

TEST_F(Shredding, EmptyFilesAreDeletedAndNoPassesLeaveTheFile) {
  ASSERT_TRUE(ShredFile(Make(L"empty.txt", ""), 3));
  EXPECT_EQ(steps, (std::vector<std::string>{"open", "query", "remove t"}));
  EXPECT_FALSE(Exists(L"empty.txt"));
  steps.clear();
  ASSERT_TRUE(ShredFile(Make(L"kept.txt", "abc"), 0));
  EXPECT_EQ(steps, (std::vector<std::string>{"open", "query"}));
  EXPECT_EQ(Read(L"kept.txt"), "abc");
}

TEST_F(Shredding, FolderDeletionKeepsLinksAndSaysSo) {
  ::CreateDirectoryW((folder_ + L"\\tree").c_str(), nullptr);
  ::CreateDirectoryW((folder_ + L"\\tree\\inner").c_str(), nullptr);
  Make(L"tree\\inner\\f.txt", "x");
  ASSERT_TRUE(DeleteFileOrFolder(folder_ + L"\\tree", false));
  EXPECT_FALSE(Exists(L"tree"));

  // A link inside a folder is never entered or removed: the folder stays and is not reported gone.
  ::CreateDirectoryW((folder_ + L"\\linked").c_str(), nullptr);
  Make(L"linked\\f.txt", "x");
  ops_.find_first = [](const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    const HANDLE find = Real().find_first(pattern, data);
    if (find != INVALID_HANDLE_VALUE && std::wstring(data->cFileName) != L"." &&
        std::wstring(data->cFileName) != L"..") {
      data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return find;
  };
  ops_.find_next = [](HANDLE find, WIN32_FIND_DATAW* data) {
    const BOOL more = Real().find_next(find, data);
    if (more && std::wstring(data->cFileName) != L"." && std::wstring(data->cFileName) != L"..") {
      data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return more;
  };
  EXPECT_FALSE(DeleteFileOrFolder(folder_ + L"\\linked", false));
  EXPECT_EQ(Read(L"linked\\f.txt"), "x");
}

TEST_F(Shredding, LibraryExportsShredAndDelete) {
  HMODULE library = ::LoadLibraryExW(L"" KV_MODULE_DIR "\\Strandex.dll", nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(library, nullptr);
  using Kill = BOOL(__stdcall*)(const wchar_t*, int);
  using Delete = BOOL(__stdcall*)(const wchar_t*, BOOL);
  auto kill = reinterpret_cast<Kill>(reinterpret_cast<void*>(::GetProcAddress(library, "_FileShredderKillFile@8")));
  auto remove = reinterpret_cast<Delete>(reinterpret_cast<void*>(::GetProcAddress(library, "_DeleteFileType@8")));
  ASSERT_TRUE(kill != nullptr && remove != nullptr);
  EXPECT_TRUE(kill(Make(L"secret.txt", "abc").c_str(), 3));
  EXPECT_FALSE(Exists(L"secret.txt"));
  EXPECT_FALSE(Exists(L"c"));
  EXPECT_TRUE(kill(Make(L"kept.txt", "abc").c_str(), 0));
  EXPECT_EQ(Read(L"kept.txt"), "abc");
  ::CreateDirectoryW((folder_ + L"\\tree").c_str(), nullptr);
  Make(L"tree\\f.txt", "x");
  EXPECT_TRUE(remove((folder_ + L"\\tree").c_str(), FALSE));
  EXPECT_FALSE(Exists(L"tree"));
  ::FreeLibrary(library);
}

}  // namespace
