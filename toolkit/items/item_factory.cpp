/*
 * Turns a layout element name into a new item by walking a fixed table that pairs each tag with a
 * function allocating that class. The tags come from the item classes themselves, so a new kind of
 * item needs its header and one row here. The first match wins. The result is a raw pointer from
 * new, which the caller has to own.
 */
#include "toolkit/items/item_factory.h"

#include <cstring>

#include "toolkit/items/basic_items.h"
#include "toolkit/items/check_items.h"
#include "toolkit/items/containers.h"
#include "toolkit/items/edit_items.h"
#include "toolkit/items/image_items.h"
#include "toolkit/items/misc_items.h"
#include "toolkit/items/progress_item.h"
#include "toolkit/items/real_windows.h"
#include "toolkit/items/rich_text.h"
#include "toolkit/items/tab_control.h"

namespace {

// A constructor's address cannot be taken, so each class gets this small function, and all of them
// share the one pointer type the table holds.
template <class Item>
CBkWindow* Make() {
  return new Item;
}

struct FactoryEntry {
  const char* tag;
  CBkWindow* (*make)();
};

// In the order names are tried. "div" is deliberately absent: layouts cannot create a plain panel.
const FactoryEntry kFactory[] = {
    {CBkDialog::kTagName, &Make<CBkDialog>},
    {CBkDialogFile::kTagName, &Make<CBkDialogFile>},
    {CBkStatic::kTagName, &Make<CBkStatic>},
    {CBkButton::kTagName, &Make<CBkButton>},
    {CBkImageWnd::kTagName, &Make<CBkImageWnd>},
    {CBkProgress::kTagName, &Make<CBkProgress>},
    {CBkImageBtnWnd::kTagName, &Make<CBkImageBtnWnd>},
    {CBkRealWnd::kTagName, &Make<CBkRealWnd>},
    {CBkLine::kTagName, &Make<CBkLine>},
    {CBkCheckBox::kTagName, &Make<CBkCheckBox>},
    {CBkIconWnd::kTagName, &Make<CBkIconWnd>},
    {CBkTabCtrl::kTagName, &Make<CBkTabCtrl>},
    {CBkRadioBox::kTagName, &Make<CBkRadioBox>},
    {CBkRichText::kTagName, &Make<CBkRichText>},
    {CBkLink::kTagName, &Make<CBkLink>},
    {CBkMemoryImage::kTagName, &Make<CBkMemoryImage>},
    {CBkImageListHWnd::kTagName, &Make<CBkImageListHWnd>},
    {CBkDrawFileIcon::kTagName, &Make<CBkDrawFileIcon>},
    {CBkEdit::kTagName, &Make<CBkEdit>},
    {CbkCombo::kTagName, &Make<CbkCombo>},
};

}  // namespace

CBkWindow* CreateChildByTag(const char* tag) {
  // strcmp must not be given null, so that case is answered before the search.
  if (tag == nullptr) return nullptr;
  for (const FactoryEntry& entry : kFactory) {
    if (std::strcmp(tag, entry.tag) == 0) return entry.make();
  }
  return nullptr;
}
