/*
 * Draws skins and GDI+ images as layout items and reports their sizes. An attribute is offered to
 * CBkWindow first and handled here only when that fails; the layout stores skin names and numbers,
 * not skin pointers. On WM_PAINT the device context arrives in wparam and skins are found in the
 * pool by name. On WM_NCCALCSIZE lparam points to a SIZE, which the base measurement fills and the
 * skin's own size then corrects. The image row keeps its skins and sub-images in maps keyed by
 * prefix and index, filled while loading and read at each paint.
 */
#include "toolkit/items/image_items.h"

#include <tinyxml.h>

#include <algorithm>

#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/skin_pool.h"

namespace {

// More images than this in one row is not a layout but a mistake.
constexpr int kMaxListImages = 1024;

// Builds the map keys of the image row: index 2 with the prefix "skin" gives "skin2", which is
// also how a layout must spell the key in its list.
std::string Keyed(const char* prefix, int index) { return prefix + std::to_string(index); }

// The natural size of an image item: the measured one, with the skin's non-zero sides in place.
void TakeSkinSize(const std::string& skin_name, SIZE& size) {
  const CBkSkinBase* skin = skin_name.empty() ? nullptr : FindSkin(skin_name);
  if (skin == nullptr) return;
  const SIZE natural = skin->SkinSize();
  // Each side is decided alone: a measured 80 x 20 with a skin of 0 x 32 becomes 80 x 32.
  if (natural.cx != 0) size.cx = natural.cx;
  if (natural.cy != 0) size.cy = natural.cy;
}

// Calls store(key, value) for each "key=value" piece of a comma-separated list; pieces without
// "=" after their first character are skipped.
template <class Store>
void ForEachPair(const std::string& text, Store store) {
  size_t start = 0;
  // The "<=" lets an empty text or a trailing comma yield one last empty piece, which is skipped;
  // start then becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string piece = text.substr(start, comma - start);
    // Searching from index 1 keeps a key from being empty: "=5" is skipped, while "skin0=a=b"
    // splits at its first "=" into "skin0" and "a=b".
    const size_t equals = piece.find('=', 1);
    if (!piece.empty() && equals != std::string::npos) {
      store(piece.substr(0, equals), piece.substr(equals + 1));
    }
    start = comma + 1;
  }
}


}  // namespace

HRESULT CBkImageWnd::ApplyAttribute(const std::string& name, const std::string& value,
                                    bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "skin") skin_name_ = value;
  else if (name == "sub") sub_ = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

CBkSkinBase* CBkImageWnd::Skin() const {
  return skin_name_.empty() ? nullptr : FindSkin(skin_name_);
}

bool CBkImageWnd::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == WM_PAINT) {
    // A missing skin draws nothing, yet the message still counts as handled. SubImage is virtual,
    // which is how the button reuses this paint with its own index.
    if (CBkSkinBase* skin = Skin()) skin->DrawSkin(reinterpret_cast<HDC>(wparam), rect(), SubImage());
    return true;
  }
  if (msg == WM_NCCALCSIZE) {
    SIZE& size = *reinterpret_cast<SIZE*>(lparam);
    CalcItemSize(wparam != 0, size);
    TakeSkinSize(skin_name_, size);
    result = 0;
    return true;
  }
  return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
}

// The order of the tests decides when several state bits are set: disabled and hovered gives 3,
// pushed and hovered gives 2. The skin therefore needs its pictures in the order normal, hover,
// pushed, disabled.
int CBkImageBtnWnd::SubImage() const {
  if (state() & ITEM_STATE_DISABLED) return 3;
  if (state() & ITEM_STATE_PUSHED) return 2;
  if (state() & ITEM_STATE_HOVER) return 1;
  return 0;
}

// The base load goes first so that image_count_ is known before the defaults are written. Those
// defaults wipe what the lists stored during that load, hence the second parse. With imagecount 3
// and skinlist "skin1=a", skin0 and skin2 end empty and skin1 holds "a", provided the pool has
// that skin.
bool CBkImageListHWnd::LoadFromXml(const TiXmlElement* element) {
  const bool loaded = CBkWindow::LoadFromXml(element);
  if (!loaded) return false;
  for (int i = 0; i < image_count_; ++i) {
    skins_[Keyed("skin", i)].clear();
    subs_[Keyed("sub", i)] = -1;
  }
  // The lists again, so the maps end as the attributes say over those defaults.
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::string name = attribute->Name();
    if (name == "skinlist") ParseSkinList(attribute->Value());
    else if (name == "sublist") ParseSubList(attribute->Value());
  }
  return true;
}

HRESULT CBkImageListHWnd::ApplyAttribute(const std::string& name, const std::string& value,
                                         bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "skin") {
    skin_name_ = value;
  } else if (name == "sub") {
    sub_ = ParseDecimal(value);
  } else if (name == "imagecount") {
    // Paint takes one step per index, so the count is kept in range: -4 becomes 0 and 5000 becomes
    // 1024.
    image_count_ = std::clamp(ParseDecimal(value), 0, kMaxListImages);
  } else if (name == "skinlist") {
    if (!value.empty()) ParseSkinList(value);
  } else if (name == "sublist") {
    if (!value.empty()) ParseSubList(value);
  } else {
    return E_FAIL;
  }
  return S_OK;
}


void CBkImageListHWnd::ParseSkinList(const std::string& text) {
  ForEachPair(text, [this](const std::string& key, const std::string& value) {
    // The name is checked while parsing and an unknown one is stored as empty, so the skins must
    // be in the pool before the list is applied.
    skins_[key] = FindSkin(value) != nullptr ? value : std::string();
  });
}

void CBkImageListHWnd::ParseSubList(const std::string& text) {
  ForEachPair(text, [this](const std::string& key, const std::string& value) {
    subs_[key] = ParseDecimal(value);
  });
}

bool CBkImageListHWnd::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam,
                                         LRESULT& result) {
  if (msg == WM_PAINT) {
    RECT place = rect();
    for (int i = 0; i < image_count_; ++i) {
      const auto named = skins_.find(Keyed("skin", i));
      CBkSkinBase* skin =
          named != skins_.end() && !named->second.empty() ? FindSkin(named->second) : nullptr;
      // A slot without a skin takes no room: the next image is drawn where this one would have
      // been.
      if (skin == nullptr) continue;
      const auto sub = subs_.find(Keyed("sub", i));
      // The whole item rectangle moves right by each skin's width and is not narrowed: for an item
      // from 10 to 110 and a first skin 30 wide, the second is drawn into 40 to 140.
      skin->DrawSkin(reinterpret_cast<HDC>(wparam), place, sub != subs_.end() ? sub->second : -1);
      ::OffsetRect(&place, skin->SkinSize().cx, 0);
    }
    return true;
  }
  if (msg == WM_NCCALCSIZE) {
    SIZE& size = *reinterpret_cast<SIZE*>(lparam);
    CalcItemSize(wparam != 0, size);
    TakeSkinSize(skin_name_, size);
    result = 0;
    return true;
  }
  return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
}

HRESULT CBkMemoryImage::ApplyAttribute(const std::string& name, const std::string& value,
                                       bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "autosize") return E_FAIL;
  if (!value.empty()) autosize_ = ParseDecimal(value);
  return S_OK;
}

bool CBkMemoryImage::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != WM_PAINT) return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  // Without an image, or with a mode other than 0 and 1, nothing is drawn but the paint counts as
  // handled.
  if (image_ == nullptr || (autosize_ != 0 && autosize_ != 1)) return true;
  Gdiplus::Graphics graphics(reinterpret_cast<HDC>(wparam));
  const int width = int(image_->GetWidth()), height = int(image_->GetHeight());
  const RECT& place = rect();
  // Mode 1 stretches the image to the item; mode 0 keeps its pixel size from the top-left corner,
  // so a 200 x 100 image in a 50 x 50 item asks for 200 x 100 pixels. Naming the target size keeps
  // the image's own resolution from scaling it.
  const Gdiplus::Rect target =
      autosize_ == 1 ? Gdiplus::Rect(place.left, place.top, place.right - place.left,
                                     place.bottom - place.top)
                     : Gdiplus::Rect(place.left, place.top, width, height);
  graphics.DrawImage(image_, target, 0, 0, width, height, Gdiplus::UnitPixel);
  return true;
}
