#pragma once
// The demo dialog: the test layout with every item kind, a real child window, a memory image and
// a disabled button. It writes the last notification into its footer and keeps them all, so the
// toolkit can be driven and photographed before any deliverable window exists.
#include <functional>
#include <string>
#include <vector>

#include "toolkit/dialog/bk_dialog.h"
#include "toolkit/dialog/round_rect_frame.h"

constexpr int kSkinsResource = 100;
constexpr int kStylesResource = 101;
constexpr int kDemoLayout = 103;
constexpr int kLargeLayout = 110;
constexpr int kNestedLayout = 111;

// Loads the skins and styles of the test resources (which starts GDI+ through the PNG skins).
bool LoadDemoLook();

class CDemoDlg : public CBkDialogImpl<CDemoDlg>, public CWHRoundRectFrameHelper<CDemoDlg> {
 public:
  struct Notification {
    UINT code;
    int item_id;  // TKN_ITEMCLICK, TKN_REALWND_MOVED: the item; TKN_TABCHANGING: the new page
    std::string tag;
    RECT rect = {};  // TKN_REALWND_MOVED: where the real window now is
  };

  explicit CDemoDlg(int layout_id = kDemoLayout) : CBkDialogImpl<CDemoDlg>(layout_id) {}

  std::vector<Notification> notifications;
  std::vector<WPARAM> system_commands;
  // Keeps system commands (move, maximise) from reaching the window.
  bool swallow_system_commands = false;
  bool refuse_tab_changes = false;
  // Runs once the dialog's loop is pumping (posted from WM_INITDIALOG).
  std::function<void(CDemoDlg&)> after_show;
  // Item clicks; without one, item 2 ends the dialog with 2 and item 1 with 1.
  std::function<void(CDemoDlg&, int item)> on_click;

  KV_BEGIN_MSG_MAP(CDemoDlg)
    KV_CHAIN_MSG_MAP(CBkDialogImpl<CDemoDlg>)
    KV_CHAIN_MSG_MAP(CWHRoundRectFrameHelper<CDemoDlg>)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    KV_MESSAGE_HANDLER(kAfterShow, OnAfterShow)
    KV_MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK, OnItemClick)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_TABCHANGING, OnTabChanging)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_REALWND_MOVED, OnRealWindowMoved)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_MOUSEENTER, OnMouse)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_MOUSELEAVE, OnMouse)
  KV_END_MSG_MAP()

 private:
  static constexpr UINT kAfterShow = WM_APP + 1;

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAfterShow(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnItemClick(int, NMHDR* header, BOOL&);
  LRESULT OnTabChanging(int, NMHDR* header, BOOL&);
  LRESULT OnRealWindowMoved(int, NMHDR* header, BOOL&);
  LRESULT OnMouse(int, NMHDR* header, BOOL&);
  void ShowInFooter(const std::wstring& text);
};
