#include "testing/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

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
