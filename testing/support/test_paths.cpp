#include "testing/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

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
  static const std::string dir = [] {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "kvtest-scratch";
    if (info) leaf += std::string("-") + info->test_suite_name() + "-" + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    auto path = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

}  // namespace kvtest
