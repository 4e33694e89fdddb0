/*
 * Creates binary files and positions streams through the platform's own 64-bit seek.
 */
#include "engine/disk/base/large_file.h"

#include <sys/types.h>

#include <limits>

std::FILE* large_file_create(const char* path) { return std::fopen(path, "wb"); }

int large_file_seek(std::FILE* file, u64 position) {
  // Both seeks take a signed offset, so a position above 2^63 - 1 would turn negative.
  if (position > static_cast<u64>(std::numeric_limits<long long>::max())) return -1;
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(position), SEEK_SET) == 0 ? 0 : -1;
#else
  static_assert(sizeof(off_t) >= 8, "image files need 64-bit file offsets");
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
#endif
}
