/*
 * Builds a fresh popup menu when called with the cursor over the settings button, then carries out
 * the chosen entry. The menu hands its choice back as a return value, so picking and acting happen
 * within one call. A language choice is saved and passed on to the module host; a share choice
 * opens a link whose target, like the share labels, comes from the string table.
 */
#include "shell/settings_menu.h"

#include <iterator>

#include "module_contract/settings_file.h"
#include "shell/module_host.h"
#include "toolkit/links.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"

namespace {

// One item per LanguageId, 801 to 814.
const wchar_t* const kLanguageNames[] = {
    L"Dansk",    L"Deutsch",    L"English", L"Espa\u00F1ol", L"Fran\u00E7ais",
    L"Italiano", L"\u65E5\u672C\u8A9E",      L"Nederlands",  L"Norsk",
    L"Polski",   L"Portugu\u00EAs do Brasil", L"Suomi",      L"Svenska",
    L"\u4E2D\u6587\u7E41\u9AD4"};
// A menu entry's id is kFirstLanguageId plus its index, so English at index 2 is 803. The check
// catches a missing name but not a changed order.
static_assert(std::size(kLanguageNames) == kLastLanguageId - kFirstLanguageId + 1);

// The settings button's place in the main window's client area (right and bottom excluded).
constexpr RECT kSettingsButtonPlace = {655, 1, 706, 29};

const wchar_t* Text(int id) {
  const std::wstring* text = LookupString(id);
  return text != nullptr ? text->c_str() : L"";
}

// Does nothing when the table has no string with this id.
void OpenStringLink(int id) {
  if (const std::wstring* target = LookupString(id)) OpenLinkTarget(*target);
}

}  // namespace

void RunSettingsCommand(UINT command, int current, ModuleHost& host) {
  // A dismissed menu gives command 0, which matches no branch, so nothing happens.
  if (command >= UINT(kFirstLanguageId) && command <= UINT(kLastLanguageId)) {
    if (int(command) == current) return;
    WriteLanguageSetting(LanguageId(command));
    // The modules follow; the main window keeps the English texts it was built with.
    host.BroadcastLanguage(LanguageId(command));
  } else if (command == kShareByMailCommand) {
    OpenStringLink(7);
  } else if (command == kShareLinkedinCommand) {
    // The string ids do not follow the command order: 903 opens string 9 and 904 opens string 8.
    OpenStringLink(9);
  } else if (command == kShareTwitterCommand) {
    OpenStringLink(8);
  }
}

void ShowSettingsMenu(HWND main_window, ModuleHost& host) {
  POINT cursor;
  ::GetCursorPos(&cursor);
  // The hit test needs client coordinates while TrackPopupMenu needs the screen point, so both are
  // kept.
  POINT client = cursor;
  ::ScreenToClient(main_window, &client);
  if (!::PtInRect(&kSettingsButtonPlace, client)) return;

  HMENU languages = ::CreatePopupMenu();
  for (int i = 0; i < int(std::size(kLanguageNames)); ++i) {
    ::AppendMenuW(languages, MF_STRING, UINT_PTR(kFirstLanguageId + i), kLanguageNames[i]);
  }
  HMENU share = ::CreatePopupMenu();
  ::AppendMenuW(share, MF_STRING, kShareByMailCommand, Text(224));
  ::AppendMenuW(share, MF_STRING, kShareLinkedinCommand, Text(219));
  ::AppendMenuW(share, MF_STRING, kShareTwitterCommand, Text(220));
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(languages), Text(104));
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(share), Text(223));

  // A setting outside the listed ids matches no item and leaves the menu without a check mark.
  const int current = ReadLanguageSetting();
  ::CheckMenuItem(languages, UINT(current), MF_BYCOMMAND | MF_CHECKED);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND to the main
  // window.
  const UINT command = UINT(::TrackPopupMenu(menu, TPM_RETURNCMD, cursor.x, cursor.y, 0,
                                             main_window, nullptr));
  RunSettingsCommand(command, current, host);
  // The submenus go with the menu that holds them.
  ::DestroyMenu(menu);
}
