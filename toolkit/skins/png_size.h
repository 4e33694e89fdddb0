#pragma once
// The pixel size a PNG file declares in its header chunk, read without decoding the image.
#include <cstdint>
#include <string_view>

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// True when the bytes start with the PNG signature and an IHDR chunk of 13 bytes whose width and
// height are both above 0 (the format allows at most 2^31 - 1 for each).
bool ReadPngSize(std::string_view bytes, PngSize& size);
