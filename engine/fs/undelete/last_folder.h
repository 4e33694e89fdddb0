#pragma once
// The folder the last file went to is kept: a recovery writes file after file into the same
// folders, and reaching each folder again costs system calls per path component. Each platform
// keeps its own way back into the folder.
#include <cstddef>
#include <string>
#include <vector>

// Which folder a file goes to: the caller's folder, then each folder component of the file's
// path (all but the last), NUL-separated.
inline std::string folder_key(const std::string& folder, const std::vector<std::string>& parts) {
  std::string key = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) key += '\0' + parts[i];
  return key;
}

template <typename Way>
struct last_folder {
  std::string key;
  Way way;
};
