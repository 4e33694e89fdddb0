/*
 * Runs the defragmenter page: it lists the engine's volumes, queues jobs for the ticked ones and
 * shows their progress. The application object and the list are made by work handed over in
 * OnInitDialog, so earlier handlers must cope with a null app_ or job control. A job click goes
 * from OnNotify through OnItemClick to OnJobButton, which collects the ticked volumes' texts and
 * queues them. Progress comes back through OnDefragNotify, which updates the statistics, one
 * volume row or the buttons. FillVolumeList rebuilds the rows together with row_letters_ and
 * volume_texts_, which lead from a row to its letter and on to the text that is queued.
 */
#include "defrag/module/page/velmora_dialog.h"

#include <cwchar>
#include <cwctype>

#include "defrag/module/controls/message_box.h"
#include "defrag/module/jobs/job_texts.h"
#include "defrag/module/jobs/module_seams.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_size.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/skins/item_states.h"

namespace {

// EnterBusyState and EnterIdleState pass the lengths 5 and 2 by hand, so a button added to either
// array needs those counts changed too. The go on button is in neither, as it is shown and hidden
// instead of disabled.
constexpr int kJobButtons[] = {kAnalyseButton, kDefragButton, kFullOptButton, kMftOptButton, kQuickOptButton};
constexpr int kRunButtons[] = {kPauseButton, kStopButton};
constexpr int kTabControl = 136;
constexpr int kModuleTitleString = 70001;

// Each char becomes one wchar_t with no code page conversion, so this suits ASCII text only.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring SizeText(uint64_t bytes) {
  char text[32];
  // A size that cannot be formatted gives an empty cell.
  if (nvx_bytes_to_hr(bytes, 2, text, sizeof text) < 0) text[0] = 0;
  return Widen(text);
}

// The engine's volume list, freed with the engine's allocator.
struct VolumeList {
  volume_entry* entries = defrag_engine_calls().list_volumes();
  ~VolumeList() {
    if (entries != nullptr) nvx_free(entries);
  }
};

}  // namespace

CVelmoraDlg::CVelmoraDlg() : CBkDialogImpl<CVelmoraDlg>(kDefragLayout) {
  SetWindowClass(L"CVelmoraDlg", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

CVelmoraDlg::~CVelmoraDlg() = default;

LRESULT CVelmoraDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    ShowItem(kGoOnButton, false);
    // The workers, wx and the engine start with the volume list: listing the volumes asks every
    // drive for its file system and sizes.
    volume_list_.Start(hwnd(), [this] {
      app_ = std::make_unique<App>();
      app_->Startup(GetViewWindow(), hwnd());
      MakeVolumeList();
      FillVolumeList();
    });
    EnterIdleState();
  } catch (const std::exception& failure) {
    ShowModuleFailure(failure);
  }
  return 0;
}

LRESULT CVelmoraDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // app_ is still null if the page was never shown. Jobs are stopped before Shutdown, while the
  // application object is still running.
  if (app_ != nullptr && job_control() != nullptr) {
    // A queue not yet taken by the worker ends at once too: no grace time needed.
    job_control()->StopAndWait();
    job_control()->busy = false;
    EnterIdleState();
  }
  if (app_ != nullptr) app_->Shutdown();
  return 0;
}

void CVelmoraDlg::MakeVolumeList() {
  list_.CreateListWindow(GetViewWindow(), nullptr, kVolumeListId);
  ::SendMessageW(list_.hwnd(), WM_SETFONT, WPARAM(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  list_.notify_window = hwnd();
  // The position here is also the cell index used elsewhere: 1 is the status, 2 the fragmentation,
  // 3 the capacity and 4 the free space.
  struct Column {
    const wchar_t* title;
    int width;
  } const columns[] = {{L"Volume", 160},   {L"Status", 200},     {L"Defragmentation", 130},
                       {L"Capacity", 110}, {L"Free Space", 100}, {L"", 10}};
  for (int i = 0; i < 6; ++i) list_.InsertColumn(i, columns[i].title, LVCFMT_LEFT, columns[i].width);
  view().AdoptRealWindow(kVolumeListId);
}

// Answers 1 for the tab change of kTabControl and for clicks that OnItemClick took. Anything else
// is marked unhandled, so the chained base dialog can still get it.
LRESULT CVelmoraDlg::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  const auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (header->idFrom == TOOLKIT_NOTIFY_ID) {
    if (header->code == TKN_TABCHANGING &&
        reinterpret_cast<const BkNotifyTabChanging*>(header)->tab_id == kTabControl) {
      return 1;
    }
    if (header->code == TKN_ITEMCLICK && OnItemClick(reinterpret_cast<const BkNotifyItemClick*>(header)->item_id)) {
      return 1;
    }
  }
  handled = FALSE;
  return 0;
}

bool CVelmoraDlg::OnItemClick(int item) {
  JobControlState* state = job_control();
  switch (item) {
    case 60001: ::SendMessageW(host_, WM_SHELL_REQUEST, SHELL_SHOW_HOME, 0); return true;
    case kAnalyseButton: OnJobButton(JK_ANALYZE); return true;
    case kDefragButton: OnJobButton(JK_DEFRAGMENT); return true;
    case kFullOptButton: OnJobButton(JK_FULL_OPTIMIZE); return true;
    case kMftOptButton: OnJobButton(JK_MFT_OPTIMIZE); return true;
    case kQuickOptButton: OnJobButton(JK_QUICK_OPTIMIZE); return true;
    case kPauseButton:
    case kGoOnButton:
      // Both buttons use the same toggle; the clicked one is then hidden and the other shown in
      // its place.
      if (state != nullptr) state->TogglePause();
      ShowItem(kGoOnButton, item == kPauseButton);
      ShowItem(kPauseButton, item == kGoOnButton);
      return true;
    case kStopButton:
      if (state != nullptr) {
        state->StopAndWait();
        // EnterIdleState only touches the buttons, so the flag that Busy reads is cleared here.
        state->busy = false;
      }
      EnterIdleState();
      return true;
    default: return false;
  }
}

void CVelmoraDlg::OnJobButton(int32_t kind) {
  if (CollectTickedVolumes() == 0) {
    defrag_module_hooks().message_box(nullptr, L"Please make some selections !", L"Korvalen",
                                      MB_TASKMODAL | MB_ICONINFORMATION);
    return;
  }
  // Busy only once the job control has taken the queue: a dropped request leaves the page idle.
  JobControlState* state = job_control();
  if (state != nullptr && state->QueueVolumeJobs(kind, ticked_)) EnterBusyState();
}

// Returns the number of ticked rows, which can exceed the texts in ticked_: a row without a known
// letter or text is counted but not added. Zero therefore means that nothing was ticked.
int CVelmoraDlg::CollectTickedVolumes() {
  ticked_.clear();
  int count = 0;
  const int rows = int(::SendMessageW(list_.hwnd(), LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    if (list_.GetCheckState(row) == 0) continue;
    ++count;
    if (size_t(row) >= row_letters_.size()) continue;
    const auto text = volume_texts_.find(wchar_t(row_letters_[size_t(row)]));
    if (text != volume_texts_.end()) ticked_.push_back(text->second);
  }
  return count;
}

void CVelmoraDlg::FillVolumeList() {
  VolumeList volumes;
  // Without a list from the engine the old rows, letters and texts all stay as they were.
  if (volumes.entries == nullptr) return;
  list_.DeleteAllRows();
  volume_texts_.clear();
  row_letters_.clear();
  // An entry with letter 0 ends the list.
  for (const volume_entry* v = volumes.entries; v->letter != 0; ++v) {
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    const std::wstring fs = Widen(std::string(v->fs_name, strnlen(v->fs_name, sizeof v->fs_name)));
    const std::wstring label(v->label, wcsnlen(v->label, sizeof v->label / sizeof(wchar_t)));
    const wchar_t letter = wchar_t(static_cast<unsigned char>(v->letter));
    // Labels go in as text, never as a format.
    const int row = list_.AppendRow(std::wstring(1, letter) + L": [" + fs + L"]-" + label);
    if (row < 0) continue;
    for (int cell = 0; cell < 4; ++cell) list_.AppendCell(row);
    // Keeps the index equal to the row number; skipped positions hold 0, which finds no volume
    // text.
    row_letters_.resize(size_t(row) + 1, 0);
    row_letters_[size_t(row)] = char(std::towupper(letter));
    ListRow* record = list_.GetRowData(row);
    record->cells[1].kind = v->dirty ? CELL_LINK : CELL_TEXT;
    record->cells[1].text = v->dirty ? L"Disk needs to be repaired" : L"OK";
    record->cells[3].kind = CELL_TEXT;
    record->cells[3].text = SizeText(v->total_bytes);
    record->cells[4].kind = CELL_TEXT;
    record->cells[4].text = SizeText(v->free_bytes);
    for (int cell : {1, 3, 4}) list_.RedrawCell(row, cell);
    // This is the text that gets queued, and it differs from the row's: drive C with NTFS and
    // label Data shows "C: [NTFS]-Data" but queues "C: [NTFS] Data". It is cut to 1023 characters
    // and filed under the upper-case letter, as in row_letters_.
    std::wstring text = std::wstring(1, letter) + L": [" + fs + L"] " + label;
    if (text.size() > 1023) text.resize(1023);
    volume_texts_[wchar_t(std::towupper(letter))] = text;
  }
}

void CVelmoraDlg::SetButtonStates(const int* ids, size_t count, int add, int remove) {
  for (size_t i = 0; i < count; ++i) {
    if (CBkWindow* item = view().FindItemById(ids[i])) {
      item->SetItemState(add, remove);
      view().InvalidateItem(item, true);
    }
  }
}

void CVelmoraDlg::EnterBusyState() {
  // Hover is removed along with enabling, since the clicked button is still under the mouse.
  SetButtonStates(kJobButtons, 5, ITEM_STATE_DISABLED, ITEM_STATE_HOVER);
  SetButtonStates(kRunButtons, 2, 0, ITEM_STATE_DISABLED);
}

void CVelmoraDlg::EnterIdleState() {
  SetButtonStates(kJobButtons, 5, 0, ITEM_STATE_DISABLED);
  SetButtonStates(kRunButtons, 2, ITEM_STATE_DISABLED, ITEM_STATE_HOVER);
  // Stopping a paused job leaves go on visible, so the pair is put back for the next run.
  ShowItem(kGoOnButton, false);
  ShowItem(kPauseButton, true);
}

bool CVelmoraDlg::Busy() const {
  const JobControlState* state = job_control();
  return state != nullptr && state->busy;
}

// The code decides what lparam is: a snapshot pointer for statistics, a drive letter for a volume.
LRESULT CVelmoraDlg::OnDefragNotify(UINT, WPARAM code, LPARAM lparam, BOOL&) {
  if (code == DEFRAG_NOTIFY_STATISTICS && lparam != 0) {
    const auto* snapshot = reinterpret_cast<const VolumeJobSnapshot*>(lparam);
    for (const StatisticText& statistic : StatisticTexts(snapshot->progress)) {
      ChangeItemText(statistic.item, statistic.text);
    }
  } else if (code == DEFRAG_NOTIFY_VOLUME) {
    UpdateVolumeRow(char(lparam));
  } else if (code == DEFRAG_NOTIFY_JOBS_DONE) {
    EnterIdleState();
  }
  return 0;
}

void CVelmoraDlg::UpdateVolumeRow(char letter) {
  const JobControlState* state = job_control();
  VolumeJobSnapshot snapshot;
  if (state == nullptr || !state->snapshots.ProgressOf(letter, snapshot)) return;
  for (int row = 0; row < list_.RowCount(); ++row) {
    ListRow* record = list_.GetRowData(row);
    // The row is found by the first character of its volume text; rows too short to hold the
    // fragmentation cell are passed over.
    if (record == nullptr || record->cells.size() < 3 || record->cells[0].text.empty() ||
        record->cells[0].text[0] != wchar_t(static_cast<unsigned char>(letter))) {
      continue;
    }
    // Setting the kind as well turns a repair link into plain text once the volume has job
    // progress.
    record->cells[1].kind = CELL_TEXT;
    record->cells[1].text = Widen(VolumeStatusText(snapshot.kind, snapshot.stopped, snapshot.progress));
    list_.RedrawCell(row, 1);
    record->cells[2].kind = CELL_TEXT;
    record->cells[2].text = Widen(FragmentationText(snapshot.progress));
    list_.RedrawCell(row, 2);
    return;
  }
}

LRESULT CVelmoraDlg::OnRepairLinkClicked(UINT, WPARAM row, LPARAM column, BOOL&) {
  if (column != 1) return 0;
  // The check is not started while jobs are running. The row is unsigned, so the upper bound is
  // enough.
  if (!Busy() && row < row_letters_.size()) RunChkdsk(row_letters_[row], GetViewWindow());
  // Rebuilt either way, so a repaired volume shows "OK" again.
  FillVolumeList();
  return 0;
}

void CVelmoraDlg::ApplyLanguage(int language) {
  LoadLanguageFile(language);
  const std::wstring* title = LookupString(kModuleTitleString);
  // A language without this string leaves the title empty.
  ChangeItemText(kTitleItem, title != nullptr ? *title : std::wstring());
}
