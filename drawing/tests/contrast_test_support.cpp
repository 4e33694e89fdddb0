/*
 * Measures how readable text is in a captured canvas by turning colours into luminances and those
 * into contrast ratios. TextContrast counts the colours in an area, takes the commonest as
 * background and returns the best ratio against it.
 */
#include "drawing/tests/contrast_test_support.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvtest {

namespace {

double Linear(uint32_t channel) {
  const double c = channel / 255.0;
  // Undoes the sRGB curve. Channel values up to 10 take the straight part, since 10 / 255 is about
  // 0.0392.
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double Luminance(uint32_t rgb) {
  return 0.2126 * Linear((rgb >> 16) & 0xFF) + 0.7152 * Linear((rgb >> 8) & 0xFF) +
         0.0722 * Linear(rgb & 0xFF);
}

double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double TextContrast(const Canvas& shot, const RECT& area) {
  // Clipped to the canvas because pixel() does not check its range; an area wholly outside counts
  // nothing and gives 1.
  const int left = std::max(0, int(area.left)), top = std::max(0, int(area.top));
  const int right = std::min(shot.width(), int(area.right));
  const int bottom = std::min(shot.height(), int(area.bottom));
  std::map<uint32_t, int> counts;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) ++counts[shot.pixel(x, y)];
  }
  if (counts.empty()) return 1;
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  double strongest = 1;
  for (const auto& [colour, count] : counts) strongest = std::max(strongest, ContrastRatio(colour, background));
  return strongest;
}

}  // namespace kvtest
