#include "toolkit/skins/png_size.h"

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Signature, chunk length, chunk type, width, height.
constexpr size_t kWidthAt = 16, kHeightAt = 20, kHeaderEnd = 24;
constexpr uint32_t kLargest = 0x7FFFFFFF;

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool ReadPngSize(std::string_view bytes, PngSize& size) {
  if (bytes.size() < kHeaderEnd || bytes.substr(0, kSignature.size()) != kSignature) return false;
  if (BigEndian32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return false;
  const uint32_t width = BigEndian32(bytes, kWidthAt), height = BigEndian32(bytes, kHeightAt);
  if (width == 0 || height == 0 || width > kLargest || height > kLargest) return false;
  size = PngSize{width, height};
  return true;
}
