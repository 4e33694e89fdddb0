#pragma once
#include <filesystem>
#include <string>

namespace kvtest {

// Folder where the fixture scripts put the images they make (a Z: path under Wine).
std::string fixture_dir();
// fixture_dir() joined with a file name.
std::string fixture_path(const std::string& name);
// The folder of the running test program.
std::filesystem::path program_folder();
// A scratch folder private to the running test program, made on first use; removed when the
// program ends with every test passed, kept (its path printed) when one failed.
std::string scratch_dir();

}  // namespace kvtest
