#include "drawing/text_family.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kvtext {

namespace {

bool Usable(const Gdiplus::FontFamily* family) {
  return family != nullptr && family->GetLastStatus() == Gdiplus::Ok &&
         family->IsStyleAvailable(Gdiplus::FontStyleRegular);
}

// Kept for the process: fonts made from a family refer to it.
const Gdiplus::FontFamily* Keep(const Gdiplus::FontFamily& family) { return family.Clone(); }

const Gdiplus::FontFamily* FindFamily(const wchar_t* face) {
  const Gdiplus::FontFamily named(face);
  if (Usable(&named)) return Keep(named);
  const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif();
  if (Usable(generic)) return Keep(*generic);
  Gdiplus::InstalledFontCollection installed;
  const INT count = installed.GetFamilyCount();
  if (count <= 0) return nullptr;
  std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
  INT found = 0;
  installed.GetFamilies(count, families.data(), &found);
  for (INT i = 0; i < found && i < count; ++i) {
    if (Usable(&families[static_cast<size_t>(i)])) return Keep(families[static_cast<size_t>(i)]);
  }
  return nullptr;
}

}  // namespace

const Gdiplus::FontFamily* TextFamily(const wchar_t* face) {
  static std::mutex lock;
  static auto* chosen = new std::map<std::wstring, const Gdiplus::FontFamily*>;  // lives until the process ends
  std::lock_guard<std::mutex> guard(lock);
  const auto known = chosen->find(face);
  if (known != chosen->end()) return known->second;
  const Gdiplus::FontFamily* family = FindFamily(face);
  // A failed lookup is not kept: GDI+ may not have been running yet.
  if (family != nullptr) (*chosen)[face] = family;
  return family;
}

std::unique_ptr<Gdiplus::Font> MakeTextFont(const wchar_t* face, float size, INT style, Gdiplus::Unit unit) {
  const Gdiplus::FontFamily* family = TextFamily(face);
  if (family == nullptr) return nullptr;
  // Underline and strike-out are drawn by GDI+ itself; bold and italic need faces of their own.
  for (INT tried : {style, INT(style & (Gdiplus::FontStyleUnderline | Gdiplus::FontStyleStrikeout))}) {
    auto font = std::make_unique<Gdiplus::Font>(family, size, tried, unit);
    if (font->GetLastStatus() == Gdiplus::Ok) return font;
  }
  return nullptr;
}

}  // namespace kvtext
