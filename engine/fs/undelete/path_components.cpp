/*
 * Cuts a path at slashes in one pass, counting the closing NUL as a last slash so the final
 * component is stored too.
 */
#include "engine/fs/undelete/path_components.h"

std::vector<std::string> path_components(const char* path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path != nullptr ? path : ""; ; ++p) {
    if (*p == '/' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part.push_back(*p);
    }
  }
  if (parts.empty()) parts.emplace_back();
  return parts;
}
