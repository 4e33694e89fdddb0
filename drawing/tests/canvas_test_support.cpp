/*
 * Keeps a 32-bit bitmap in memory that drawing code paints through a DC and tests read back
 * straight from its bits. The constructor paints it white, so white stands for untouched. Methods
 * that read the bits call GdiFlush first, because GDI may batch its drawing and the memory could
 * otherwise lag behind.
 */
#include "drawing/tests/canvas_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kvtest {

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first, which lets pixel() find row y at y * width.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  old_bitmap_ = SelectObject(dc_, bitmap_);
  std::memset(bits_, 0xFF, size_t(width) * height * 4);
}

Canvas::~Canvas() {
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back first.
  SelectObject(dc_, old_bitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

uint32_t Canvas::pixel(int x, int y) const {
  GdiFlush();
  // Coordinates are not checked and must lie on the canvas. At width 100, (50, 35) is element
  // 3550.
  return bits_[size_t(y) * width_ + x] & 0xFFFFFF;
}

bool Canvas::same_pixels(const Canvas& other) const {
  GdiFlush();
  if (other.width_ != width_ || other.height_ != height_) return false;
  for (size_t i = 0; i < size_t(width_) * height_; ++i) {
    if ((bits_[i] & 0xFFFFFF) != (other.bits_[i] & 0xFFFFFF)) return false;
  }
  return true;
}

int Canvas::inked_pixels() const {
  GdiFlush();
  int count = 0;
  for (size_t i = 0; i < size_t(width_) * height_; ++i) count += (bits_[i] & 0xFFFFFF) != 0xFFFFFF;
  return count;
}

bool Canvas::CopyFromScreen(HWND window) {
  POINT origin = {0, 0};
  if (!ClientToScreen(window, &origin)) return false;
  HDC screen = GetDC(nullptr);
  const BOOL copied = BitBlt(dc_, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  return copied != FALSE;
}

bool Canvas::SaveBmp(const std::wstring& path) const {
  GdiFlush();
  BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const DWORD size = DWORD(width_) * DWORD(height_) * 4;
  const DWORD offset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  const BITMAPFILEHEADER file = {0x4D42, offset + size, 0, 0, offset};
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  // A 100 by 70 canvas gives 28000 bytes here. If the file could not be opened, the stream stays
  // failed and the result is false.
  out.write(reinterpret_cast<const char*>(bits_), std::streamsize(size));
  return bool(out);
}

}  // namespace kvtest
