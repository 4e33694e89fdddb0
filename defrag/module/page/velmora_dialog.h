#pragma once
// CVelmoraDlg: the defragmenter page. The volumes the engine can work on with a check box each,
// their status, fragmentation, capacity and free space; five job buttons, pause, go on and stop;
// the statistics of the volume that reported last, the cluster map and the repair link.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "defrag/module/controls/first_show.h"
#include "defrag/module/controls/list_view.h"
#include "defrag/module/jobs/app.h"
#include "defrag/module/jobs/job_control.h"
#include "module_contract/module_interface.h"
#include "toolkit/dialog/bk_dialog.h"

constexpr int kDefragLayout = 103;
constexpr int kVolumeListId = 20002;
constexpr int kAnalyseButton = 13604, kDefragButton = 13605, kFullOptButton = 13606, kMftOptButton = 13607,
              kQuickOptButton = 13608, kPauseButton = 13609, kStopButton = 13610, kGoOnButton = 13611;
constexpr int kTitleItem = 13602;

class CVelmoraDlg : public CBkDialogImpl<CVelmoraDlg> {
 public:
  CVelmoraDlg();
  ~CVelmoraDlg() override;

  void SetHostWindow(HWND host) { host_ = host; }
  void SetDiskLists(disk_list* disks, disk_list* partitions) {
    disks_ = disks;
    partitions_ = partitions;
  }
  void ApplyLanguage(int language);
  CListViewCtrlEx& list() { return list_; }
  App* app() { return app_.get(); }
  // The description texts of the ticked rows at the last job button.
  const std::vector<std::wstring>& ticked_volumes() const { return ticked_; }

  // What a click on a job button does: queue the ticked volumes with that job kind.
  void OnJobButton(int32_t kind);

  KV_BEGIN_MSG_MAP(CVelmoraDlg)
    KV_MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    KV_CHAIN_MSG_MAP(CBkDialogImpl<CVelmoraDlg>)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    KV_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    KV_MESSAGE_HANDLER(WM_SHOWWINDOW, OnFirstShowMessage)
    KV_MESSAGE_HANDLER(WM_TIMER, OnFirstShowMessage)
    KV_MESSAGE_HANDLER(WM_DEFRAG_NOTIFY, OnDefragNotify)
    KV_MESSAGE_HANDLER(WM_LISTVIEW_LINK_CLICK, OnRepairLinkClicked)
  KV_END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled);
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFirstShowMessage(UINT msg, WPARAM wparam, LPARAM, BOOL& handled) {
    handled = volume_list_.OnMessage(hwnd(), msg, wparam);
    return 0;
  }
  LRESULT OnDefragNotify(UINT, WPARAM code, LPARAM lparam, BOOL&);
  LRESULT OnRepairLinkClicked(UINT, WPARAM row, LPARAM column, BOOL&);
  bool OnItemClick(int item);
  // The rows and the volume texts from one volume list of the engine.
  void FillVolumeList();
  // The list window and its columns.
  void MakeVolumeList();
  int CollectTickedVolumes();
  void EnterBusyState();
  void EnterIdleState();
  void SetButtonStates(const int* ids, size_t count, int add, int remove);
  void UpdateVolumeRow(char letter);
  bool Busy() const;

  HWND host_ = nullptr;
  CListViewCtrlEx list_;
  std::unique_ptr<App> app_;
  std::map<wchar_t, std::wstring> volume_texts_;
  std::vector<char> row_letters_;
  std::vector<std::wstring> ticked_;
  // The application object and the list are made once the page is first seen.
  FirstShowWork volume_list_;
  disk_list* disks_ = nullptr;
  disk_list* partitions_ = nullptr;
};
