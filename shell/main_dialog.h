#pragma once
// CMainDlg: the program's single main window, a toolkit dialog on the main layout. It hosts the
// task modules in its body, carries the share, minimise and close buttons in its header and the
// help button and the product line in its footer.
#include <memory>

#include "shell/browser_host.h"
#include "shell/image_button.h"
#include "shell/module_host.h"
#include "toolkit/dialog/bk_dialog.h"
#include "toolkit/dialog/round_rect_frame.h"

constexpr int kMainLayout = 103;
constexpr int kSkinsResource = 100;
constexpr int kStylesResource = 101;
constexpr int kHelpButtonId = 1001;

class CMainDlg : public CBkDialogImpl<CMainDlg>, public CWHRoundRectFrameHelper<CMainDlg> {
 public:
  // Loads the English texts, the font, the skins and the styles.
  CMainDlg();
  ~CMainDlg() override;

  // The one main window of the process, or null before it is made.
  static CMainDlg* Instance();

  ModuleHost& host() { return host_; }
  qmxButton* help_button() { return help_button_.get(); }

  KV_BEGIN_MSG_MAP(CMainDlg)
    KV_CHAIN_MSG_MAP(CBkDialogImpl<CMainDlg>)
    KV_CHAIN_MSG_MAP(CWHRoundRectFrameHelper<CMainDlg>)
    KV_MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    KV_MESSAGE_HANDLER(WM_SHELL_REQUEST, OnShellRequest)
    KV_MESSAGE_HANDLER(WM_TIMER, OnTimer)
  KV_END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled);
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShellRequest(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  // The window's icon, set after the first paint.
  LRESULT OnTimer(UINT, WPARAM timer, LPARAM, BOOL& handled);
  // Answers whether the item click was the main window's own.
  bool OnToolkitCommand(int item);
  void CreateShellButtons();
  static void OnShellButton(qmxButton* button, int id);

  ModuleHost host_;
  // Idle: nothing creates its window or gives it a page.
  CWHHtmlContainerWindow2 browser_;
  std::unique_ptr<qmxButton> help_button_;
  HICON icon_ = nullptr;
};

// Creates the main window when none exists and runs it until it closes; answers RunModal's code.
INT_PTR RunMainWindow();
