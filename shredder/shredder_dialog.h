#pragma once
// CStrandexDlg: the shredder page. A list of files the user chose, with Add, Remove and Shred
// Now; after a confirmation the ticked files go to a shredding thread of their own.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "defrag/module/controls/first_show.h"
#include "defrag/module/controls/list_view.h"
#include "module_contract/module_interface.h"
#include "shell/image_button.h"
#include "shredder/shred_worker.h"
#include "toolkit/dialog/bk_dialog.h"

constexpr int kShredderLayout = 103;
constexpr int kReturnHomeItem = 60001;
constexpr int kFileListId = 20002;
constexpr int kAddButton = 1000, kRemoveButton = 1001, kShredButton = 1002;

// Seams for the tests: the open-file dialog (fills the buffer; false with the dialog's extended
// error, 0 for a cancel) and the message boxes. Null restores the system's.
using OpenFilesHook = bool (*)(HWND owner, std::wstring& buffer, DWORD& error);
using MessageBoxHook = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption,
                               UINT flags);
void SetShredderHooks(OpenFilesHook open_files, MessageBoxHook message_box);

class CStrandexDlg : public CBkDialogImpl<CStrandexDlg> {
 public:
  CStrandexDlg();
  ~CStrandexDlg() override;

  // The window to which WM_SHELL_REQUEST goes.
  void SetHostWindow(HWND host) { host_ = host; }
  // The shredder has no use for the host's disk lists.
  void SetDiskLists(disk_list*, disk_list*) {}
  void ApplyLanguage(int language);
  CListViewCtrlEx& list() { return list_; }
  qmxButton* button(int id);
  // The page's list of paths: the files of the rows shown, top to bottom. It is kept nowhere else,
  // so a file whose row was refused, removed or shredded can be added again, and no file twice.
  std::vector<std::wstring> paths() const;

  void OnAddFiles();
  void OnRemoveFiles();
  void OnShredFiles();

  KV_BEGIN_MSG_MAP(CStrandexDlg)
    KV_MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    KV_CHAIN_MSG_MAP(CBkDialogImpl<CStrandexDlg>)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    KV_MESSAGE_HANDLER(WM_SHRED_DONE, OnShredDone)
    KV_MESSAGE_HANDLER(WM_SHOWWINDOW, OnFirstShowMessage)
    KV_MESSAGE_HANDLER(WM_TIMER, OnFirstShowMessage)
  KV_END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled);
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnShredDone(UINT, WPARAM not_shredded, LPARAM, BOOL&);
  LRESULT OnFirstShowMessage(UINT msg, WPARAM wparam, LPARAM, BOOL& handled) {
    handled = file_list_.OnMessage(hwnd(), msg, wparam);
    return 0;
  }
  // The list window and its columns, made once the page is first seen.
  void MakeFileList();
  static void OnButton(qmxButton* button, int id);
  // Appends the file's row unless its path is among listed (the paths shown), and adds it there.
  void AddFileRow(const std::wstring& path, std::unordered_set<std::wstring>& listed);
  std::wstring RowPath(int row) const;
  std::vector<int> TickedRows() const;
  void ApplyButtonRule();

  HWND host_ = nullptr;
  CListViewCtrlEx list_{true};
  FirstShowWork file_list_;
  std::unique_ptr<qmxButton> add_, remove_, shred_;
};
