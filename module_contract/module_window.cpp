/*
 * Prepares the strings, font, skins and styles that a module window draws on, and later switches
 * its tab page. The language file comes first because the font face is itself one of its strings.
 */
#include <cstring>

#include "module_contract/module_entry.h"
#include "module_contract/settings_file.h"
#include "toolkit/items/tab_control.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/skins/skin_pool.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/view/dialog_view.h"

namespace {

constexpr int kSkinsResource = 100;
constexpr int kStylesResource = 101;
constexpr int kFontFaceString = 1;
constexpr int kDefaultFontHeight = -12;
constexpr int kModuleTabControl = 136;

}  // namespace

bool IsModuleInterfaceId(const GUID* id) {
  return id != nullptr && std::memcmp(id, &kModuleInterfaceId, sizeof(GUID)) == 0;
}

void PrepareModuleWindow() {
  // Loaded once per process and never freed here: the library registers the rich edit window
  // class, which must exist before such a control is created.
  static const HMODULE rich_edit = ::LoadLibraryW(L"RICHED20.DLL");
  (void)rich_edit;
  LoadLanguageFile(ReadLanguageSetting());
  const std::wstring* face = LookupString(kFontFaceString);
  // Without the string an empty face name is passed, never a null pointer.
  BkFontPool::Instance().ChangeDefaultFont(face != nullptr ? face->c_str() : L"",
                                           kDefaultFontHeight);
  LoadSkinDefinitions(kSkinsResource);
  LoadStyleDefinitions(kStylesResource);
}

bool SelectTabPage(CBkDialogView& view, int page) {
  CBkWindow* item = view.FindItemById(kModuleTabControl);
  // The tag is compared before the downcast, since an id alone does not prove the item's type.
  if (item == nullptr || std::strcmp(item->TagName(), CBkTabCtrl::kTagName) != 0) return false;
  return static_cast<CBkTabCtrl*>(item)->SelectPage(page) == 1;
}
