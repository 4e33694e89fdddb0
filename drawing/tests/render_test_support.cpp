#include "drawing/tests/render_test_support.h"

#include <gtest/gtest.h>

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
  ULONG_PTR token_ = 0;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

void DrawOn(Canvas& canvas, const DrawCall& call) { call(nullptr, canvas.dc()); }

void DrawWithGraphics(Canvas& canvas, const DrawCall& call) {
  Gdiplus::Graphics graphics(canvas.dc());
  call(&graphics, canvas.dc());
  graphics.Flush(Gdiplus::FlushIntentionSync);
}

}  // namespace lumarel_test
