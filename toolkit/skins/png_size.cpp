/*
 * Takes the size from the fixed offsets of a PNG's first 24 bytes and leaves the caller's size
 * untouched on refusal.
 */
#include "toolkit/skins/png_size.h"

#include "ondisk/byte_order.h"

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Signature, chunk length, chunk type, width, height.
constexpr size_t kWidthAt = 16, kHeightAt = 20, kHeaderEnd = 24;
constexpr uint32_t kLargest = 0x7FFFFFFF;

}  // namespace

bool ReadPngSize(std::string_view bytes, PngSize& size) {
  // The length test comes first because the reads below use fixed offsets up to byte 23 without
  // checking again.
  if (bytes.size() < kHeaderEnd || bytes.substr(0, kSignature.size()) != kSignature) return false;
  if (be32(bytes.data() + 8) != 13 || bytes.substr(12, 4) != "IHDR") return false;
  const uint32_t width = be32(bytes.data() + kWidthAt), height = be32(bytes.data() + kHeightAt);
  if (width == 0 || height == 0 || width > kLargest || height > kLargest) return false;
  size = PngSize{width, height};
  return true;
}
