/*
 * Builds the shell's main window and connects its clicks to modules, links and the settings menu.
 * The constructor loads the language, font, skins and styles; OnInitDialog then creates the help
 * button and loads the modules behind a splash, hands over the disk lists and switches to the home
 * module. After that, toolkit clicks arrive through OnNotify and the help button's through a plain
 * callback, while requests from modules go straight to host_. Destroying the window unloads the
 * modules and ends the message loop.
 */
#include "shell/main_dialog.h"

#include <string>

#include "shell/settings_menu.h"
#include "shell/splash_window.h"
#include "toolkit/links.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/skins/skin_pool.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/window/app_module.h"

extern "C" disk_list* qmx_GetHardDiskList();
extern "C" disk_list* qmx_GetPartitionList();

namespace {

// Set by the constructor and cleared by the destructor. OnShellButton needs it because the
// button's callback carries no context pointer.
CMainDlg* main_dialog = nullptr;

constexpr int kIconId = 9999;
constexpr UINT_PTR kIconTimer = 1;
constexpr int kHelpImageBase = 207;
constexpr int kFooterHeight = 34;
constexpr SIZE kMainSize = {800, 563};
// Module 1 is loaded first, then 90 to 97 in turn, each named on the splash before its load
// begins.
constexpr ModuleId kModuleLoadOrder[] = {1, 90, 91, 92, 93, 94, 95, 96, 97};

// Link targets of the header's share buttons, by item: strings from the language file.
struct ShareLink {
  int item;
  int string_id;
};
constexpr ShareLink kShareLinks[] = {{210, 5}, {211, 8}, {218, 6}, {219, 9}, {220, 7}};

// A missing string becomes an empty one, so callers can use c_str() without a null test.
std::wstring StringOrEmpty(int id) {
  const std::wstring* text = LookupString(id);
  return text != nullptr ? *text : std::wstring();
}

// Only web and mail addresses are opened: the texts come from files anyone can edit.
void OpenStringLink(int id) { OpenLinkTarget(StringOrEmpty(id)); }

}  // namespace

CMainDlg::CMainDlg() : CBkDialogImpl<CMainDlg>(kMainLayout) {
  main_dialog = this;
  // The language file comes first because the default font's name is itself a string, number 1,
  // read on the next line.
  LoadLanguageFile(kDefaultLanguageId);
  BkFontPool::Instance().ChangeDefaultFont(StringOrEmpty(1).c_str(), -12);
  LoadSkinDefinitions(kSkinsResource);
  LoadStyleDefinitions(kStylesResource);
}

CMainDlg::~CMainDlg() {
  // The test keeps a dialog that is no longer the registered one from clearing another's pointer.
  if (main_dialog == this) main_dialog = nullptr;
  // LoadImageW was called without LR_SHARED, so the icon belongs to this object and must be
  // destroyed here.
  if (icon_ != nullptr) ::DestroyIcon(icon_);
}

CMainDlg* CMainDlg::Instance() { return main_dialog; }

LRESULT CMainDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetWindowLongPtrW(hwnd(), GWL_STYLE, ::GetWindowLongPtrW(hwnd(), GWL_STYLE) | WS_MINIMIZEBOX);
  // The icon shows outside the window only, and handing it to the window manager costs as much
  // as a module's page: it is set once the window has painted (timers come after paints).
  ::SetTimer(hwnd(), kIconTimer, USER_TIMER_MINIMUM, nullptr);
  ::SetWindowTextW(hwnd(), StringOrEmpty(2).c_str());

  ShowSplash(nullptr, L"Initialize Infomation......", 0);
  // The table is filled before the loop below asks host_ for file names and loads modules by id.
  host_.FillModuleTable();
  ShowSplash(nullptr, L"Initialize UI......", 0);
  CreateShellButtons();
  host_.CreateModuleContainer(hwnd(), GetViewWindow());
  for (const ModuleId id : kModuleLoadOrder) {
    ShowSplash(nullptr, (L"Loading " + host_.FileName(id) + L"......").c_str(), 0);
    host_.LoadModule(id);
  }
  HideSplash();
  // The lists are fetched after the load loop and stored before the broadcast; the switch to the
  // home module comes last.
  host_.SetDiskLists(qmx_GetHardDiskList(), qmx_GetPartitionList());
  host_.BroadcastDiskLists();
  host_.SwitchToModule(kHomeModule);
  return TRUE;
}

LRESULT CMainDlg::OnTimer(UINT, WPARAM timer, LPARAM, BOOL& handled) {
  // Other timers are passed on as unhandled.
  if (timer != kIconTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(hwnd(), kIconTimer);
  // The timer has just been stopped, so this runs once for each start. The same 256 x 256 icon
  // serves both sizes, and it is kept in icon_ because the window goes on using the handle after
  // WM_SETICON.
  if (icon_ == nullptr) {
    icon_ = static_cast<HICON>(::LoadImageW(kvw::Module().instance(), MAKEINTRESOURCEW(kIconId),
                                            IMAGE_ICON, 256, 256, LR_DEFAULTCOLOR));
  }
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  return 0;
}

void CMainDlg::CreateShellButtons() {
  help_button_ = std::make_unique<qmxButton>(GetViewWindow(), L"", kHelpImageBase);
  // Puts the button in the bottom right corner: x = 800 - 80 = 720, y = 563 - 34 = 529.
  help_button_->SetPosition(kMainSize.cx - 80, kMainSize.cy - kFooterHeight, 80, kFooterHeight,
                            kHelpButtonId);
  help_button_->SetVisible(true);
  // Tied to the release and not the press, so dragging off the button before letting go opens
  // nothing.
  help_button_->on_release = &CMainDlg::OnShellButton;
}

// Can run only as a static function, having no dialog of its own; with no registered dialog the
// click is dropped.
void CMainDlg::OnShellButton(qmxButton*, int id) {
  if (main_dialog == nullptr) return;
  if (id == kHelpButtonId) OpenStringLink(11);
  else main_dialog->host_.SwitchToModule(id == 0 ? kHomeModule : 0);
}

LRESULT CMainDlg::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  // The order matters: the sender and code are checked before lparam is read as a
  // BkNotifyItemClick, since other notifications carry other structures. Items that
  // OnToolkitCommand does not know stay unhandled.
  handled = header->idFrom == TOOLKIT_NOTIFY_ID && header->code == TKN_ITEMCLICK &&
            OnToolkitCommand(reinterpret_cast<const BkNotifyItemClick*>(lparam)->item_id);
  return 0;
}

// The answer tells OnNotify whether the click was taken.
bool CMainDlg::OnToolkitCommand(int item) {
  switch (item) {
    case 100:
      EndModal(2);
      return true;
    // These items are accepted without any action, so their clicks go no further.
    case 101:
    case 501:
    case 502:
      return true;
    case 102:
      ::SendMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return true;
    case 103:
      ShowSettingsMenu(hwnd(), host_);
      return true;
    default:
      // Item 210, for example, opens the address in string 5; an item not in the table, such as
      // 217, ends in false.
      for (const ShareLink& link : kShareLinks) {
        if (link.item == item) {
          OpenStringLink(link.string_id);
          return true;
        }
      }
      return false;
  }
}

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // During WM_DESTROY the window and its children still exist, so the modules are unloaded before
  // their parent is gone.
  host_.UnloadModules(0);
  ::PostQuitMessage(0);
  return 0;
}

LRESULT CMainDlg::OnShellRequest(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  return host_.OnShellRequest(wparam, lparam);
}

INT_PTR RunMainWindow() {
  // Chosen once, at the first call: a dialog that already exists is used, otherwise one is
  // created. Later calls run the same object again.
  static CMainDlg* dialog = CMainDlg::Instance() != nullptr ? CMainDlg::Instance() : new CMainDlg;
  return dialog->RunModal(nullptr, nullptr);
}
