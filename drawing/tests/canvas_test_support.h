#pragma once
// A white 32-bit top-down DIB selected into a memory DC, for pixel checks of drawing code.
#include <windows.h>

#include <cstdint>
#include <string>

namespace kvtest {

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
  // Fills the canvas with what the screen shows from the window's client origin, child windows
  // included (a window's own WM_PRINT leaves them out).
  bool CopyFromScreen(HWND window);
  // Writes the canvas as a 32-bit BMP file, for looking at by eye.
  bool SaveBmp(const std::wstring& path) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace kvtest
