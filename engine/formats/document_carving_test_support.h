#pragma once
// Carves the first file of a disk image held in memory through the format modules' hooks, as the
// carving pass does (header search on every block, data checks, finish check), and tells what the
// hooks decided: the tests use it to check each module's extension and size on real files.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/file_recovery.h"

namespace formattest {

struct CarvedFile {
  bool found = false;
  std::string extension;
  std::uint64_t written = 0;  // bytes the pass wrote
  std::uint64_t size = 0;     // the size the hooks decided (0: rejected)
};

// The image's first block (at offset block_size) must start a file; every enabled format of the
// format choice table takes part, as in a real run. output names the file written.
CarvedFile carve_first_file(const std::vector<std::uint8_t>& image, std::uint32_t block_size, const std::string& output);

}  // namespace formattest
