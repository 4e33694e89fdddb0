#include "toolkit/style/font_pool.h"

#include <cwchar>

BkFontPool& BkFontPool::Instance() {
  static BkFontPool* pool = new BkFontPool;  // lives until the process ends
  return *pool;
}

BkFontPool::BkFontPool() : face_(L"Tahoma"), height_(-11) { fonts_[0] = CreateDefaultFont(); }

HFONT BkFontPool::CreateDefaultFont() {
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(default_logfont_), &default_logfont_);
  default_logfont_.lfHeight = height_;
  std::wcsncpy(default_logfont_.lfFaceName, face_.c_str(), LF_FACESIZE - 1);
  default_logfont_.lfFaceName[LF_FACESIZE - 1] = L'\0';
  default_logfont_.lfQuality = ANTIALIASED_QUALITY;
  return ::CreateFontIndirectW(&default_logfont_);
}

void BkFontPool::ChangeDefaultFont(const wchar_t* face, int height) {
  face_ = face != nullptr ? face : L"";
  height_ = height;
  const HFONT previous = fonts_[0];
  fonts_[0] = CreateDefaultFont();
  if (previous != nullptr) ::DeleteObject(previous);
}

HFONT BkFontPool::GetFontByFlags(WORD word) {
  const auto cached = fonts_.find(word);
  if (cached != fonts_.end()) return cached->second;
  const HFONT font = CreateFontByFlags(word);
  if (font != nullptr) fonts_[word] = font;
  return font;
}

HFONT BkFontPool::CreateFontByFlags(WORD word) const {
  LOGFONTW logfont = default_logfont_;
  logfont.lfWeight = (word & 4) ? FW_BOLD : FW_NORMAL;
  logfont.lfUnderline = (word & 2) ? TRUE : FALSE;
  logfont.lfItalic = (word & 1) ? TRUE : FALSE;
  const int step = static_cast<signed char>(word >> 8);
  // Heights are negative (character height), so a positive step makes the font larger.
  logfont.lfHeight = default_logfont_.lfHeight - step;
  return ::CreateFontIndirectW(&logfont);
}
