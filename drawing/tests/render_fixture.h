#pragma once
// Off-screen canvases for comparing what the drawing routines put on a device context.
#include <cstdint>
#include <functional>
#include <vector>

#include "drawing/gdiplus_api.h"

namespace lumarel_test {

// A white 32-bit top-down DIB selected into a memory DC.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // 0xRRGGBB of one pixel.
  uint32_t pixel(int x, int y) const;
  bool same_pixels(const Canvas& other) const;
  // Pixels that differ from white.
  int inked_pixels() const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Draws with a null Graphics (the routine makes its own on the DC).
using DrawCall = std::function<void(Gdiplus::Graphics*, HDC)>;
void DrawOn(Canvas& canvas, const DrawCall& call);
// Draws through a Graphics the caller made on the canvas DC.
void DrawWithGraphics(Canvas& canvas, const DrawCall& call);

}  // namespace lumarel_test
