/*
 * Reads the version texts of a file and draws them over a picture in Arial, as large as fits.
 * ReadProductInfo fills a ProductInfo; the two drawing functions take it, let FitArialFont choose
 * a size by measuring, and pass texts and rectangles to DrawFitted. Each font is deleted by the
 * function that asked for it, after it has been selected out of the device context.
 */
#include "shell/product_info.h"

#include <algorithm>

#include "shell/version_text.h"

namespace {

constexpr COLORREF kInfoColour = 0x2C8C6D;
constexpr int kLargestPoints = 72;
constexpr wchar_t kDefaultCopyright[] = L"Copyright (C) Korvalen";

std::wstring VersionValue(const std::vector<BYTE>& block, const wchar_t* name) {
  // 0409 is US English and 04b0 Unicode. A text stored only under another language is not found
  // and comes back empty.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), key.c_str(), &value, &length) || value == nullptr) return {};
  // The length counts characters and may include the terminating zero.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

HFONT ArialFont(HDC dc, int points) {
  // A negative height asks for the character height without internal leading: 8 points at 96 dpi
  // give -MulDiv(8, 96, 72) = -11.
  return ::CreateFontW(-::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                       FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
}

// The widest and tallest of the texts in the font.
SIZE Measure(HDC dc, HFONT font, const std::vector<std::wstring>& texts) {
  HGDIOBJ previous = ::SelectObject(dc, font);
  SIZE largest = {0, 0};
  for (const std::wstring& text : texts) {
    SIZE size = {0, 0};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    largest.cx = std::max(largest.cx, size.cx);
    largest.cy = std::max(largest.cy, size.cy);
  }
  ::SelectObject(dc, previous);
  return largest;
}

// Each text centred in its own rectangle.
void DrawFitted(HDC dc, const std::vector<std::wstring>& texts, const std::vector<RECT>& places,
                const FittedFont& fitted) {
  HFONT font = ArialFont(dc, fitted.points);
  HGDIOBJ previous = ::SelectObject(dc, font);
  const int mode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF colour = ::SetTextColor(dc, kInfoColour);
  for (size_t i = 0; i < texts.size() && i < places.size(); ++i) {
    RECT place = places[i];
    ::DrawTextW(dc, texts[i].c_str(), int(texts[i].size()), &place,
                DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  ::SetTextColor(dc, colour);
  ::SetBkMode(dc, mode);
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
}

}  // namespace

ProductInfo ReadProductInfo(const std::wstring& path) {
  ProductInfo info;
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return info;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return info;
  // Set as soon as the block is read, so it can be true while some or all of the texts are empty.
  info.present = true;
  info.name = VersionValue(block, L"ProductName");
  info.company = VersionValue(block, L"CompanyName");
  info.copyright = VersionValue(block, L"LegalCopyright");
  info.comments = VersionValue(block, L"Comments");
  const std::wstring version = VersionValue(block, L"ProductVersion");
  if (!version.empty()) info.version = ProductVersionText(version);
  return info;
}

FittedFont FitArialFont(HDC dc, const std::vector<std::wstring>& texts, int width, int height) {
  FittedFont fitted = {8, 0};
  bool any_fitted = false;
  for (int points = 8; points <= kLargestPoints; points += 2) {
    HFONT font = ArialFont(dc, points);
    const SIZE size = Measure(dc, font, texts);
    ::DeleteObject(font);
    // Sizes only grow, so the first one too large ends the search and the one before it stands: if
    // 22 points fit and 24 do not, the answer is 22. The height limit applies to the tallest
    // single text, not to the sum of the lines.
    if (size.cx > width || size.cy > height) break;
    fitted = FittedFont{points, size.cy};
    any_fitted = true;
  }
  // Even 8 points were too large. They are used all the same, and only their line height is still
  // to be measured.
  if (!any_fitted) {
    HFONT font = ArialFont(dc, fitted.points);
    fitted.line_height = Measure(dc, font, texts).cy;
    ::DeleteObject(font);
  }
  return fitted;
}

void DrawProductName(HDC dc, const ProductInfo& info, int picture_width) {
  static const FittedFont fitted = FitArialFont(dc, {info.name}, picture_width - 40, 70);
  // The rectangle leaves 20 at each side and spans rows 160 to 230, which matches the width less
  // 40 and the height of 70 given to the fit.
  DrawFitted(dc, {info.name}, {RECT{20, 160, picture_width - 20, 230}}, fitted);
}

void DrawInformationBlock(HDC dc, const ProductInfo& info, int picture_width) {
  const std::vector<std::wstring> lines = {
      info.version, info.copyright.empty() ? std::wstring(kDefaultCopyright) : info.copyright,
      info.comments};
  static const FittedFont fitted = FitArialFont(dc, lines, picture_width - 130, 100);
  std::vector<RECT> places;
  for (size_t i = 0; i < lines.size(); ++i) {
    // With a line height of 20 the rows start at 280, 300 and 320. An empty text keeps its row, so
    // the others do not move up.
    const int top = 280 + int(i) * fitted.line_height;
    places.push_back(RECT{120, top, picture_width - 10, top + fitted.line_height});
  }
  DrawFitted(dc, lines, places, fitted);
}
