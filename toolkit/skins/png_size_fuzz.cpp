// Any bytes: the header reader stays inside them and answers only sizes the format allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toolkit/skins/png_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PngSize read;
  if (ReadPngSize(std::string_view(reinterpret_cast<const char*>(data), size), read)) {
    if (read.width == 0 || read.height == 0 || read.width > 0x7FFFFFFF || read.height > 0x7FFFFFFF) std::abort();
  }
  return 0;
}
