#pragma once
// A partition path split at '/' into its non-empty components; never empty (a path without
// any component gives one empty name, which the local name rule turns into "_").
#include <string>
#include <vector>

std::vector<std::string> path_components(const char* path);
