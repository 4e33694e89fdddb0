/*
 * Runs the shredder page: its list of files, its three buttons and the messages around them. The
 * list's rows are the record of the chosen files, so adding reads them to skip duplicates, and
 * shredding copies the ticked rows' paths to a worker thread. That thread's closing message comes
 * back to OnShredDone. Button presses arrive through a static callback and the file-level page
 * pointer, while the open-file dialog and the message boxes are reached through hooks that can be
 * replaced.
 */
#include "shredder/shredder_dialog.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <unordered_set>

#include "module_contract/module_interface.h"
#include "shredder/shred_plan.h"
#include "shredder/selection.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"
#include "defrag/module/controls/message_box.h"

namespace {

constexpr int kButtonImage = 1002;
constexpr int kButtonY = 376, kButtonWidth = 120, kButtonHeight = 34;
// In characters, as nMaxFile counts them. A selection that does not fit fails with
// FNERR_BUFFERTOOSMALL.
constexpr size_t kSelectionBuffer = 65535;
constexpr int kTabControl = 136;

// The page that OnButton acts on, since the static callback is given no page. The newest page sets
// it, and a destructor clears it only when it still points to that page, so an older page going
// away does not cut off a newer one.
CStrandexDlg* dialog = nullptr;

// An id without a text gives an empty string, so callers need no null check.
std::wstring Text(int id) {
  const std::wstring* text = LookupString(id);
  return text != nullptr ? *text : std::wstring();
}

// The common dialogs' library is loaded when the open-file dialog is first asked for: loaded
// with the module, it brings in the print spooler, whose set-up costs the program's start-up.
template <typename Function>
Function CommonDialogEntry(const char* name) {
  // Each Function type has its own static, so the library is loaded once per type; Windows counts
  // the loads and returns the same handle. It is not unloaded here.
  static const HMODULE library = ::LoadLibraryW(L"comdlg32.dll");
  return library != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)))
                            : nullptr;
}

bool SystemOpenFiles(HWND owner, std::wstring& buffer, DWORD& error) {
  using OpenFunction = BOOL(WINAPI*)(OPENFILENAMEW*);
  using ErrorFunction = DWORD(WINAPI*)();
  const auto open = CommonDialogEntry<OpenFunction>("GetOpenFileNameW");
  const auto last_error = CommonDialogEntry<ErrorFunction>("CommDlgExtendedError");
  // Both entries are needed up front: without the second, a failed dialog could not be told from a
  // cancelled one.
  if (open == nullptr || last_error == nullptr) {
    error = CDERR_INITIALIZATION;
    return false;
  }
  // The dialog reads the buffer as the initial file name, so it must start with a null. It keeps
  // its full length afterwards, and readers must go by the nulls inside it, not by size().
  buffer.assign(kSelectionBuffer, L'\0');
  OPENFILENAMEW dialog_data = {};
  dialog_data.lStructSize = sizeof(dialog_data);
  dialog_data.hwndOwner = owner;
  dialog_data.lpstrFile = buffer.data();
  dialog_data.nMaxFile = DWORD(kSelectionBuffer);
  dialog_data.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_ENABLESIZING | OFN_HIDEREADONLY;
  if (open(&dialog_data)) return true;
  error = last_error();
  return false;
}

int SystemMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  return ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

OpenFilesHook open_files = SystemOpenFiles;
MessageBoxHook message_box = SystemMessageBox;

int Ask(HWND owner, int text, UINT flags) { return message_box(owner, Text(text), Text(60009), flags); }

}  // namespace

void SetShredderHooks(OpenFilesHook open, MessageBoxHook box) {
  open_files = open != nullptr ? open : SystemOpenFiles;
  message_box = box != nullptr ? box : SystemMessageBox;
}

CStrandexDlg::CStrandexDlg() : CBkDialogImpl<CStrandexDlg>(kShredderLayout) {
  dialog = this;
  SetWindowClass(L"CStrandexDlg", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

CStrandexDlg::~CStrandexDlg() {
  if (dialog == this) dialog = nullptr;
}

qmxButton* CStrandexDlg::button(int id) {
  switch (id) {
    case kAddButton: return add_.get();
    case kRemoveButton: return remove_.get();
    case kShredButton: return shred_.get();
    default: return nullptr;
  }
}

LRESULT CStrandexDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    HWND view = GetViewWindow();
    // The callback may run only later, from the show and timer messages that OnFirstShowMessage
    // passes on, so nothing below may count on the list window.
    file_list_.Start(hwnd(), [this] { MakeFileList(); });
    struct Button {
      std::unique_ptr<qmxButton>* slot;
      int caption, x, id;
    } const buttons[] = {{&add_, 60006, 375, kAddButton},
                         {&remove_, 60007, 505, kRemoveButton},
                         {&shred_, 60008, 635, kShredButton}};
    for (const Button& b : buttons) {
      *b.slot = std::make_unique<qmxButton>(view, Text(b.caption), kButtonImage);
      (*b.slot)->SetPosition(b.x, kButtonY, kButtonWidth, kButtonHeight, b.id);
      (*b.slot)->on_press = &CStrandexDlg::OnButton;
    }
    // With no rows yet, Remove and Shred start disabled.
    ApplyButtonRule();
  } catch (const std::exception& failure) {
    // Caught here because an exception must not travel out through a window procedure.
    ShowModuleFailure(failure);
  }
  return 0;
}

void CStrandexDlg::MakeFileList() {
  list_.CreateListWindow(GetViewWindow(), nullptr, kFileListId);
  ::SendMessageW(list_.hwnd(), WM_SETFONT, WPARAM(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  // The date column takes what its widest text needs in the rows' font (wider fonts than
  // Tahoma cut "yyyy-mm-dd hh:mm:ss" at 120 pixels) from the empty last column.
  const int date_width = std::clamp(list_.CellWidthFor(L"0000-00-00 00:00:00") + 2, 120, 220);
  // The widths add up to 710 whatever the date needs: at 140 for the date the last column gets 80,
  // and 400 + 90 + 140 + 80 = 710. The upper clamp of 220 keeps the last width from going
  // negative. Title 0 marks the column without a heading.
  struct Column {
    int title, format, width;
  } const columns[] = {{60003, LVCFMT_LEFT, 400}, {60004, LVCFMT_CENTER, 90},
                       {60005, LVCFMT_CENTER, date_width}, {0, LVCFMT_CENTER, 220 - date_width}};
  for (int i = 0; i < 4; ++i) {
    list_.InsertColumn(i, columns[i].title != 0 ? Text(columns[i].title) : std::wstring(), columns[i].format,
                       columns[i].width);
  }
  view().AdoptRealWindow(kFileListId);
}

LRESULT CStrandexDlg::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  const auto* header = reinterpret_cast<NMHDR*>(lparam);
  // The common header comes first in each toolkit notification; the casts below are valid only
  // once its code has been tested.
  if (header->idFrom == TOOLKIT_NOTIFY_ID) {
    // Answering 1 refuses the change, so the tab control stays on its present page.
    if (header->code == TKN_TABCHANGING &&
        reinterpret_cast<const BkNotifyTabChanging*>(header)->tab_id == kTabControl) {
      return 1;
    }
    if (header->code == TKN_ITEMCLICK &&
        reinterpret_cast<const BkNotifyItemClick*>(header)->item_id == kReturnHomeItem) {
      ::SendMessageW(host_, WM_SHELL_REQUEST, SHELL_SHOW_HOME, 0);
      return 1;
    }
  }
  // Other notifications go on to the base class, whose map is chained right after this handler.
  handled = FALSE;
  return 0;
}

// The worker sends this message and waits for the answer, so its thread still counts as running
// until the user closes the box.
LRESULT CStrandexDlg::OnShredDone(UINT, WPARAM not_shredded, LPARAM, BOOL&) {
  const std::wstring text =
      not_shredded == 0 ? Text(60010)
                        : L"Shredding has ended, but " + std::to_wstring(not_shredded) +
                              L" of the files were not shredded: they are still on the disk.";
  message_box(::GetParent(hwnd()), text, Text(60009),
              not_shredded == 0 ? MB_ICONINFORMATION : MB_ICONEXCLAMATION);
  return 0;
}

void CStrandexDlg::OnButton(qmxButton*, int id) {
  if (dialog == nullptr) return;
  if (id == kAddButton) dialog->OnAddFiles();
  if (id == kRemoveButton) dialog->OnRemoveFiles();
  if (id == kShredButton) dialog->OnShredFiles();
}

void CStrandexDlg::OnAddFiles() {
  std::wstring buffer;
  DWORD error = 0;
  // Cancelling gives error 0 and ends quietly; only a selection too large for the buffer is
  // explained to the user.
  if (!open_files(::GetActiveWindow(), buffer, error)) {
    if (error == FNERR_BUFFERTOOSMALL) Ask(hwnd(), 60011, MB_ICONEXCLAMATION);
    return;
  }
  // Several files come as a folder followed by bare names, each ended by a null; a single file
  // comes as one full path. The attributes of the first part tell ParseSelection which form it
  // has.
  const std::wstring first = buffer.substr(0, buffer.find(L'\0'));
  const DWORD attributes = ::GetFileAttributesW(first.c_str());
  // A failed query returns a value with every bit set, so without the first test a missing file
  // would look like a folder.
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The paths listed, gathered once for the whole selection rather than once a file.
  const std::vector<std::wstring> rows = paths();
  std::unordered_set<std::wstring> listed(rows.begin(), rows.end());
  for (const std::wstring& path : ParseSelection(buffer, folder)) AddFileRow(path, listed);
  ApplyButtonRule();
}

std::wstring CStrandexDlg::RowPath(int row) const {
  const ListRow* record = list_.GetRowData(row);
  return record != nullptr && !record->cells.empty() ? record->cells[0].text : std::wstring();
}

std::vector<std::wstring> CStrandexDlg::paths() const {
  std::vector<std::wstring> rows;
  for (int row = 0; row < list_.RowCount(); ++row) rows.push_back(RowPath(row));
  return rows;
}

void CStrandexDlg::AddFileRow(const std::wstring& path, std::unordered_set<std::wstring>& listed) {
  // The exact path, never a pattern: a folder or a missing file gets no row.
  WIN32_FILE_ATTRIBUTE_DATA data;
  // This one query also supplies the size and the write time used below, so the file is not
  // opened.
  if (path.find_first_of(L"*?") != std::wstring::npos ||
      !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return;
  }
  wchar_t full[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  // When the buffer is too small the call returns the size it needs and full holds no usable path,
  // so the path is then shown as it was given.
  const std::wstring shown = length > 0 && length < MAX_PATH ? std::wstring(full, length) : path;
  if (listed.count(shown) != 0) return;
  const int row = list_.AppendRow(shown);
  if (row < 0) return;
  // Noted only once the row exists, so a refused row does not block a later try, while a repeat
  // within the same selection is skipped.
  listed.insert(shown);
  const std::string size_text = FormatFileSize(FileSizeFromHalves(data.nFileSizeHigh, data.nFileSizeLow));
  // The size text is plain ASCII, so widening it character by character is enough. The cell is
  // appended even when the text is empty, or the date would land in the size column.
  list_.AppendCell(row, std::wstring(size_text.begin(), size_text.end()));
  FILETIME local;
  SYSTEMTIME time;
  // This text stays in the cell if either time conversion below fails.
  std::wstring date = FormatDateText(0, 0, 0, -1, -1, -1);
  if (::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && ::FileTimeToSystemTime(&local, &time)) {
    date = FormatDateText(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
  }
  list_.AppendCell(row, date);
}

// Row numbers come out in ascending order, which the deletion loops rely on.
std::vector<int> CStrandexDlg::TickedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < list_.RowCount(); ++i) {
    if (list_.GetCheckState(i) != 0) rows.push_back(i);
  }
  return rows;
}

void CStrandexDlg::OnRemoveFiles() {
  if (list_.RowCount() == 0) return;
  const std::vector<int> ticked = TickedRows();
  if (ticked.empty()) {
    Ask(hwnd(), 60012, MB_ICONINFORMATION);
    return;
  }
  // Each deletion moves the later rows up by one, so the k-th ticked row has moved by k: for
  // ticked rows 1, 3 and 4 the calls delete 1, 2 and 2.
  for (size_t k = 0; k < ticked.size(); ++k) list_.DeleteRow(ticked[k] - int(k));
  ApplyButtonRule();
}

void CStrandexDlg::OnShredFiles() {
  if (list_.RowCount() == 0) return;
  const std::vector<int> ticked = TickedRows();
  std::vector<std::wstring> shredded;
  // The paths are copied out while the rows still exist; the worker never reads the list.
  for (int row : ticked) shredded.push_back(RowPath(row));
  if (shredded.empty()) {
    message_box(nullptr,
                L"You haven't checked any files. Please make sure to get the files you want to crush "
                L"checked.",
                Text(60009), MB_ICONINFORMATION);
    return;
  }
  // Anything but OK leaves the rows and their ticks as they were.
  if (Ask(::GetParent(hwnd()), 60013, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
    // The thread first: rows go only when their files are really on their way.
    if (StartShredWorker(shredded, hwnd())) {
      // The same shift by k as in OnRemoveFiles.
      for (size_t k = 0; k < ticked.size(); ++k) list_.DeleteRow(ticked[k] - int(k));
    } else {
      message_box(hwnd(), L"The shredding could not be started; the files were left as they are.",
                  Text(60009), MB_ICONEXCLAMATION);
    }
  }
  ApplyButtonRule();
}

// The pointers are null until OnInitDialog has made the buttons. Add is left alone, since it must
// work on an empty list.
void CStrandexDlg::ApplyButtonRule() {
  const bool rows = list_.RowCount() > 0;
  if (remove_) remove_->SetEnabled(rows);
  if (shred_) shred_->SetEnabled(rows);
}

void CStrandexDlg::ApplyLanguage(int language) {
  LoadLanguageFile(language);
  ChangeItemText(20001, Text(60001));
  ChangeItemText(20003, Text(60002));
  // Only the first three columns have titles. If the list is not made yet the message reaches no
  // window, and MakeFileList takes its titles from the language loaded by then.
  for (int column = 0; column < 3; ++column) {
    // pszText is not const, so the title needs a writable copy, which lives until the send
    // returns. The mask limits the change to the text, so widths and alignment stay.
    std::wstring title = Text(60003 + column).substr(0, 255);
    LVCOLUMNW data = {};
    data.mask = LVCF_TEXT;
    data.pszText = title.data();
    ::SendMessageW(list_.hwnd(), LVM_SETCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&data));
  }
  // Button ids and caption ids run in step: 1000, 1001 and 1002 take texts 60006, 60007 and 60008.
  // Renumbering one set means renumbering the other.
  for (int id : {kAddButton, kRemoveButton, kShredButton}) {
    if (qmxButton* b = button(id)) b->SetText(Text(60006 + id - kAddButton));
  }
}
