/*
 * Gives tests a running GDI+ and in-memory canvases, with two ways to run the same drawing call:
 * without a Graphics, or with one made on the canvas DC. GDI+ starts before the first test and
 * stops after the last. Results are then read from the bitmap's own memory, which starts out
 * white.
 */
#include "drawing/tests/render_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace lumarel_test {

namespace {

// The library never starts GDI+ itself; its host does, as this environment does for the tests.
class GdiplusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

 private:
  // Filled in by the startup call and handed back at shutdown to end that same session.
  ULONG_PTR token_ = 0;
};

// Initialising this variable registers the environment before the tests run. GoogleTest takes
// ownership, so nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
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
  SelectObject(dc_, old_bitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

uint32_t Canvas::pixel(int x, int y) const {
  GdiFlush();
  return bits_[size_t(y) * width_ + x] & 0xFFFFFF;
}

bool Canvas::same_pixels(const Canvas& other) const {
  GdiFlush();
  if (other.width_ != width_ || other.height_ != height_) return false;
  for (size_t i = 0; i < size_t(width_) * height_; ++i) {
    // The top byte of a 32-bit BI_RGB pixel carries no colour, so it must not make equal pictures
    // differ.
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

void DrawOn(Canvas& canvas, const DrawCall& call) { call(nullptr, canvas.dc()); }

void DrawWithGraphics(Canvas& canvas, const DrawCall& call) {
  Gdiplus::Graphics graphics(canvas.dc());
  call(&graphics, canvas.dc());
  // Waits for GDI+ to finish, so the pixels are complete when the caller reads them.
  graphics.Flush(Gdiplus::FlushIntentionSync);
}

}  // namespace lumarel_test
