/*
 * Paints lines, icon resources and shell file icons as items. Attributes are stored once CBkWindow
 * has turned the name down; pens and file icons are made at paint, where wparam carries the device
 * context. Icon ownership depends on the source: icons loaded from the module are destroyed by
 * their item, system icons and the dialog's icon are not, file icons stay with the cache, and an
 * icon given by handle is only borrowed.
 */
#include "toolkit/items/misc_items.h"

#include <windows.h>
#include <shellapi.h>

#include <map>

#include "toolkit/resources/color_parse.h"
#include "toolkit/window/app_module.h"

namespace {

// FileIconCache: shell icons by file path, kept until the process ends.
HICON FileIcon(const std::string& path) {
  // The map has no lock of its own, so calls have to come from one thread.
  static auto* cache = new std::map<std::string, HICON>;
  const auto cached = cache->find(path);
  if (cached != cache->end()) return cached->second;
  // A missing file is not cached, so its icon can appear at a later paint once the file exists.
  // The cache is asked first, so a file deleted after its first use keeps its icon.
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  SHFILEINFOA info = {};
  ::SHGetFileInfoA(path.c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_DISPLAYNAME);
  // From here the cache holds the handle the shell created, and callers must not destroy it. A
  // failed query is not stored and is tried again next time.
  if (info.hIcon != nullptr) (*cache)[path] = info.hIcon;
  return info.hIcon;
}

}  // namespace

HRESULT CBkLine::ApplyAttribute(const std::string& name, const std::string& value, bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "size") {
    pen_width_ = ParseDecimal(value);
    return S_OK;
  }
  if (name != "style") return E_FAIL;
  static const struct {
    const char* word;
    int style;
  } kStyles[] = {{"solid", PS_SOLID},
                 {"dash", PS_DASH},
                 {"dot", PS_DOT},
                 {"dashdot", PS_DASHDOT},
                 {"dashdotdot", PS_DASHDOTDOT}};
  // Words must match exactly; an unknown one fails and leaves the style as it was.
  for (const auto& entry : kStyles) {
    if (value == entry.word) {
      pen_style_ = entry.style;
      return S_OK;
    }
  }
  return E_FAIL;
}

bool CBkLine::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != WM_PAINT) return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  HDC dc = reinterpret_cast<HDC>(wparam);
  // Without a background colour the line is black.
  const COLORREF colour = style().crbg != kNoColor ? style().crbg : RGB(0, 0, 0);
  // CreatePen makes dashed and dotted pens only up to a width of 1, so size 3 with style "dash"
  // draws a solid line. The line runs from the top-left to the bottom-right corner and is level
  // only when the item has no height.
  HPEN pen = ::CreatePen(pen_style_, pen_width_, colour);
  // The old pen is kept so it can be selected back, since a pen must be out of the context before
  // it is deleted.
  HGDIOBJ old = ::SelectObject(dc, pen);
  ::MoveToEx(dc, rect().left, rect().top, nullptr);
  ::LineTo(dc, rect().right, rect().bottom);
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
  return true;
}

CBkIconWnd::~CBkIconWnd() { ReleaseLoadedIcon(); }

bool CBkIconWnd::LoadFromXml(const TiXmlElement* element) {
  const bool loaded = CBkWindow::LoadFromXml(element);
  // Comes after the base load so that src, oem and size are all set, in whatever order the element
  // lists them.
  LoadIconOfSource();
  return loaded;
}

HRESULT CBkIconWnd::ApplyAttribute(const std::string& name, const std::string& value,
                                   bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "src") src_ = ParseDecimal(value);
  else if (name == "oem") oem_ = ParseDecimal(value);
  else if (name == "size") size_ = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

// Clears the handle and the flag, so a repeated call does nothing and the next load starts as not
// shared.
void CBkIconWnd::ReleaseLoadedIcon() {
  if (icon_ != nullptr && !icon_is_shared_) ::DestroyIcon(icon_);
  icon_ = nullptr;
  icon_is_shared_ = false;
}

void CBkIconWnd::LoadIconOfSource() {
  ReleaseLoadedIcon();
  // Recorded even if the load fails, so paint does not retry a missing resource each time.
  loaded_src_ = src_;
  if (src_ == -1) return;
  if (oem_ != 0) {
    icon_ = ::LoadIconW(nullptr, MAKEINTRESOURCEW(src_));
    icon_is_shared_ = true;
  } else {
    // Loaded without LR_SHARED, so the handle belongs to this item and ReleaseLoadedIcon has to
    // destroy it.
    icon_ = static_cast<HICON>(::LoadImageW(kvw::ThisModule(), MAKEINTRESOURCEW(src_), IMAGE_ICON,
                                            size_, size_, LR_DEFAULTCOLOR));
  }
}

bool CBkIconWnd::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == WM_PAINT) {
    // A src changed after loading takes effect here, at the next paint.
    if (src_ != loaded_src_) LoadIconOfSource();
    HICON shown = icon_ != nullptr ? icon_ : dialog_icon_;
    if (shown != nullptr) {
      ::DrawIconEx(reinterpret_cast<HDC>(wparam), rect().left, rect().top, shown,
                   rect().right - rect().left, rect().bottom - rect().top, 0, nullptr, DI_NORMAL);
    }
    return true;
  }
  if (msg == WM_NCCALCSIZE) {
    *reinterpret_cast<SIZE*>(lparam) = SIZE{size_, size_};
    result = 0;
    return true;
  }
  return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
}

HRESULT CBkDrawFileIcon::ApplyAttribute(const std::string& name, const std::string& value,
                                        bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "srcfile") {
    // An empty value is accepted but keeps the earlier path.
    if (!value.empty()) source_file_ = value;
  } else if (name == "iconhandle") {
    // The handle is written as a decimal number. Windows handles carry 32 significant bits, so an
    // int widened through INT_PTR is enough in a 64-bit process too.
    if (!value.empty()) given_icon_ = reinterpret_cast<HICON>(INT_PTR(ParseDecimal(value)));
  } else {
    return E_FAIL;
  }
  return S_OK;
}

bool CBkDrawFileIcon::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != WM_PAINT) return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  HICON icon = given_icon_;
  // A given icon wins; the file is asked only without one.
  if (icon == nullptr && !source_file_.empty()) icon = FileIcon(source_file_);
  if (icon != nullptr) {
    ::DrawIconEx(reinterpret_cast<HDC>(wparam), rect().left, rect().top, icon,
                 rect().right - rect().left, rect().bottom - rect().top, 0, nullptr, DI_NORMAL);
  }
  return true;
}
