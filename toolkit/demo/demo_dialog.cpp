/*
 * Fills in the items of the demo layout when the dialog initialises, then turns toolkit
 * notifications into records that can be read afterwards. Initialisation ends by posting
 * kAfterShow, so after_show runs from the message loop and not inside the creation call. The
 * notification handlers append to notifications first, and then apply whatever switch or callback
 * the dialog's user has set.
 */
#include "toolkit/demo/demo_dialog.h"

#include <cwchar>

#include "toolkit/items/edit_items.h"
#include "toolkit/items/image_items.h"
#include "toolkit/skins/image_pools.h"
#include "toolkit/skins/skin_pool.h"
#include "toolkit/style/bk_style.h"

namespace {

constexpr int kRealWindowItem = 20;
constexpr int kDisabledButton = 14;
constexpr int kMemoryImageItem = 40;
constexpr int kLogoPng = 303;
constexpr int kFooterText = 90;
constexpr int kComboItem = 71;

}  // namespace

bool LoadDemoLook() {
  return LoadSkinDefinitions(kSkinsResource) && LoadStyleDefinitions(kStylesResource);
}

LRESULT CDemoDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The child window a "realwnd" item places: control id = the item's id.
  ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"A real edit window",
                    WS_CHILD | ES_AUTOHSCROLL, 0, 0, 10, 10, GetViewWindow(),
                    reinterpret_cast<HMENU>(INT_PTR(kRealWindowItem)), nullptr, nullptr);
  // The dialog can be built from other layouts, so a lookup that finds nothing just skips its
  // step.
  if (CBkWindow* button = view().FindItemById(kDisabledButton)) {
    button->SetItemState(ITEM_STATE_DISABLED, 0);
  }
  if (auto* image = dynamic_cast<CBkMemoryImage*>(view().FindItemById(kMemoryImageItem))) {
    image->SetImage(GetPngImage(kLogoPng));
  }
  // The combo's choices, list and tooltip come from its user.
  if (auto* combo = dynamic_cast<CbkCombo*>(view().FindItemById(kComboItem))) {
    for (const wchar_t* choice : {L"First", L"Second", L"Third"}) combo->AddRecord(choice, choice);
    combo->SetStyleBits(kComboSeparator | kComboShowsTooltip);
    combo->SetTooltipText(L"Pick one of three");
    combo->CreateListWindow();
  }
  ::PostMessageW(hwnd(), kAfterShow, 0, 0);
  return TRUE;
}

LRESULT CDemoDlg::OnAfterShow(UINT, WPARAM, LPARAM, BOOL&) {
  if (after_show) after_show(*this);
  return 0;
}

LRESULT CDemoDlg::OnSysCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  system_commands.push_back(wparam);
  // FALSE lets the command go on to default processing after it was recorded.
  handled = swallow_system_commands ? TRUE : FALSE;
  return 0;
}

LRESULT CDemoDlg::OnItemClick(int, NMHDR* header, BOOL&) {
  const auto* click = reinterpret_cast<const BkNotifyItemClick*>(header);
  // A null tag name becomes an empty string, because std::string cannot be built from null.
  notifications.push_back({TKN_ITEMCLICK, click->item_id, click->tag_name ? click->tag_name : ""});
  wchar_t text[96];
  std::swprintf(text, 96, L"Clicked item %d (%hs)", click->item_id,
                click->tag_name ? click->tag_name : "");
  ShowInFooter(text);
  if (on_click) {
    // A set on_click replaces the default ending, so it must call EndModal itself if a click is to
    // close the dialog.
    on_click(*this, click->item_id);
  } else if (click->item_id == 1 || click->item_id == 2) {
    EndModal(click->item_id);
  }
  return 0;
}

LRESULT CDemoDlg::OnTabChanging(int, NMHDR* header, BOOL&) {
  auto* change = reinterpret_cast<BkNotifyTabChanging*>(header);
  notifications.push_back({TKN_TABCHANGING, change->new_index, ""});
  // The answer goes back through the sender's own record, not the return value, which is why this
  // header is not const.
  if (refuse_tab_changes) change->refuse = 1;
  return 0;
}

LRESULT CDemoDlg::OnRealWindowMoved(int, NMHDR* header, BOOL&) {
  const auto* moved = reinterpret_cast<const BkNotifyRealWndMoved*>(header);
  // The rectangle is copied, since the header is only borrowed for the length of the call.
  notifications.push_back({TKN_REALWND_MOVED, moved->item_id, "", moved->rect});
  return 0;
}

LRESULT CDemoDlg::OnMouse(int, NMHDR* header, BOOL&) {
  // Enter and leave share this handler, and only the code tells them apart; the item id is stored
  // as 0.
  notifications.push_back({header->code, 0, ""});
  return 0;
}

void CDemoDlg::ShowInFooter(const std::wstring& text) { ChangeItemText(kFooterText, text); }
