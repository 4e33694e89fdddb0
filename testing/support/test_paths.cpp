#include "testing/support/test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define KV_GETPID _getpid
#else
#include <unistd.h>
#define KV_GETPID getpid
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace kvtest {

namespace {
char separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

// The scratch folder of one test program. It goes when the program ends with every test
// passed; after a failure it stays for a look, and its path is printed. The process id in the
// name keeps a death test's child off its parent's folder, and only the process that made the
// folder removes it (a forked child that exits runs this destructor too).
class Scratch {
 public:
  Scratch() : owner_(KV_GETPID()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "kvtest-scratch";
    if (info) leaf += std::string("-") + info->test_suite_name() + "-" + info->name();
    leaf += "-" + std::to_string(owner_);
    for (char& c : leaf)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(path_);  // a folder of an earlier process with the same id
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    if (KV_GETPID() != owner_) return;
    if (!::testing::UnitTest::GetInstance()->Passed()) {
      std::fprintf(stderr, "scratch folder kept: %s\n", path_.string().c_str());
      return;
    }
    std::error_code failed;
    std::filesystem::remove_all(path_, failed);
    if (failed) std::fprintf(stderr, "scratch folder %s not removed: %s\n", path_.string().c_str(),
                             failed.message().c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path() const { return path_.string(); }

 private:
  int owner_;
  std::filesystem::path path_;
};
}  // namespace

std::string fixture_dir() {
  const char* dir = std::getenv("KORVALEN_FIXTURE_DIR");
  return dir ? dir : ".";
}

std::string fixture_path(const std::string& name) { return fixture_dir() + separator() + name; }

std::filesystem::path program_folder() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::string scratch_dir() {
  static const Scratch scratch;
  return scratch.path();
}

}  // namespace kvtest
