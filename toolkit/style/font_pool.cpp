/*
 * Makes fonts from 16-bit font words and keeps them by word for the life of the process. Word 0 is
 * the default font; the other words are derived on first request from the LOGFONTW that
 * CreateDefaultFont fills, so that must have run first, which the constructor ensures. Separately,
 * BoldDrawsRegular draws a sample in both weights, compares the inked pixels and remembers the
 * answer per face and height.
 */
#include "toolkit/style/font_pool.h"

#include <cwchar>
#include <mutex>

#include "toolkit/gdiplus_api.h"
#include <utility>

namespace {

// Pixels the sample text inks in the font, on a white 32-bit bitmap, drawn as item text is (GDI+
// outlines, which skip the bitmaps a face may carry for small sizes).
int InkedPixels(HDC dc, const LOGFONTW& logfont) {
  constexpr int kWidth = 200, kHeight = 60;
  BITMAPINFO info = {};
  // The negative height makes the rows run top down, and 32-bit pixels need no row padding, so the
  // bits can be read as one flat array.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return 0;
  HFONT font = ::CreateFontIndirectW(&logfont);
  HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
  ::PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
  {
    // The inner block destroys the GDI+ objects before the pixels are read and the DC gets its old
    // bitmap back.
    Gdiplus::Graphics graphics(dc);
    Gdiplus::Font gdi_font(dc, font);
    Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    graphics.DrawString(L"Hamburg", 7, &gdi_font, Gdiplus::PointF(0, 0), &black);
  }
  ::GdiFlush();
  int inked = 0;
  const auto* pixels = static_cast<const DWORD*>(bits);
  for (int i = 0; i < kWidth * kHeight; ++i) inked += (pixels[i] & 0xFF) < 0x80;
  ::SelectObject(dc, old_bitmap);
  ::DeleteObject(font);
  ::DeleteObject(bitmap);
  return inked;
}

}  // namespace

BkFontPool& BkFontPool::Instance() {
  static BkFontPool* pool = new BkFontPool;  // lives until the process ends
  return *pool;
}

BkFontPool::BkFontPool() : face_(L"Tahoma"), height_(-11) { fonts_[0] = CreateDefaultFont(); }

// Fields not set here keep the stock GUI font's values, and the result is the template for later
// font words.
HFONT BkFontPool::CreateDefaultFont() {
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(default_logfont_), &default_logfont_);
  default_logfont_.lfHeight = height_;
  // wcsncpy adds no terminator when the name fills the count, hence the next line.
  std::wcsncpy(default_logfont_.lfFaceName, face_.c_str(), LF_FACESIZE - 1);
  default_logfont_.lfFaceName[LF_FACESIZE - 1] = L'\0';
  default_logfont_.lfQuality = ANTIALIASED_QUALITY;
  return ::CreateFontIndirectW(&default_logfont_);
}

void BkFontPool::ChangeDefaultFont(const wchar_t* face, int height) {
  face_ = face != nullptr ? face : L"";
  height_ = height;
  // Word 0 changes its handle here, so a handle fetched for it earlier must not be used
  // afterwards.
  const HFONT previous = fonts_[0];
  fonts_[0] = CreateDefaultFont();
  if (previous != nullptr) ::DeleteObject(previous);
}

HFONT BkFontPool::GetFontByFlags(WORD word) {
  const auto cached = fonts_.find(word);
  if (cached != fonts_.end()) return cached->second;
  const HFONT font = CreateFontByFlags(word);
  // A failure is not cached, so the next request tries again.
  if (font != nullptr) fonts_[word] = font;
  return font;
}

HFONT BkFontPool::CreateFontByFlags(WORD word) const {
  LOGFONTW logfont = default_logfont_;
  logfont.lfWeight = (word & 4) ? FW_BOLD : FW_NORMAL;
  logfont.lfUnderline = (word & 2) ? TRUE : FALSE;
  logfont.lfItalic = (word & 1) ? TRUE : FALSE;
  // The cast keeps the sign: with a default height of -11, 0x0104 gives step 1 and height -12, and
  // 0xFE00 gives step -2 and height -9.
  const int step = static_cast<signed char>(word >> 8);
  // Heights are negative (character height), so a positive step makes the font larger.
  logfont.lfHeight = default_logfont_.lfHeight - step;
  return ::CreateFontIndirectW(&logfont);
}

bool BoldDrawsRegular(HFONT font) {
  LOGFONTW logfont = {};
  if (font == nullptr || ::GetObjectW(font, sizeof(logfont), &logfont) == 0 || logfont.lfWeight < FW_BOLD) {
    return false;
  }
  static std::mutex lock;
  static auto* known = new std::map<std::pair<std::wstring, LONG>, bool>;  // lives until the process ends
  const std::pair<std::wstring, LONG> key(logfont.lfFaceName, logfont.lfHeight);
  std::lock_guard<std::mutex> guard(lock);
  const auto found = known->find(key);
  if (found != known->end()) return found->second;
  HDC dc = ::CreateCompatibleDC(nullptr);
  const int bold = InkedPixels(dc, logfont);
  LOGFONTW regular = logfont;
  regular.lfWeight = FW_NORMAL;
  const bool same = bold <= InkedPixels(dc, regular);
  ::DeleteDC(dc);
  (*known)[key] = same;
  return same;
}
