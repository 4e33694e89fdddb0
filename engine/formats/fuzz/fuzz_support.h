#pragma once
// Shared pieces of the format fuzz targets: the written output file as the finish checks see it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/formats/file_recovery.h"

namespace fuzzsupport {

// A real file holding the bytes (the checks seek and read it; the JPEG check writes beside it).
inline std::FILE* output_file_with(const std::uint8_t* data, std::size_t size, file_recovery* file) {
  static const std::string folder = [] {
    const std::string temp = std::filesystem::temp_directory_path().string();
    std::string pattern = temp + "/kvfuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? pattern : temp;
  }();
  std::snprintf(file->file_name, sizeof file->file_name, "%s/f0000001.jpg", folder.c_str());
  std::FILE* out = std::fopen(file->file_name, "wb+");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  file->output_file = out;
  return out;
}

}  // namespace fuzzsupport
