/*
 * Creates a rich edit control and writes to it purely through messages, keeping no state of its
 * own. An append moves the selection to the end, sets the format there and then inserts, and that
 * order matters: the format applies to the insertion point at the time. Whatever the user had
 * selected is given up by the next append.
 */
#include "shell/rich_log.h"

#include <richedit.h>

#include "toolkit/style/font_pool.h"

namespace {

constexpr DWORD kLogStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_WANTRETURN | ES_READONLY | ES_AUTOVSCROLL |
                            ES_MULTILINE;
// Under the exact rule the value is in twips, 1440 to the inch: 255 are 12.75 points, or 17 pixels
// at 96 dpi, whatever the font's height.
constexpr LONG kLineSpacingTwips = 255;
constexpr BYTE kExactLineSpacing = 4;

// The text length counts a line break as two characters, rich edit positions as one, so the end
// may lie beyond the last position; the control limits it to the end.
void MoveToEnd(HWND log) {
  const LONG end = ::GetWindowTextLengthW(log);
  CHARRANGE at = {end, end};
  ::SendMessageW(log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
}

// The format of what is typed next at the selection. Only the selection: with an empty one,
// SCF_WORD would recolour the word before it, which is the text appended last.
void SetSelectionFormat(HWND log, CHARFORMAT2W& format) {
  format.cbSize = sizeof(format);
  ::SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void Insert(HWND log, const wchar_t* text) {
  ::SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

}  // namespace

// ENM_LINK is needed for the parent to get EN_LINK notifications. The zero target device makes
// lines wrap at the window's width.
HWND CreateRichLog(HWND parent, const RECT& rect) {
  HWND log = ::CreateWindowExW(0, L"RichEdit20W", L"", kLogStyle, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (log == nullptr) return nullptr;
  ::SendMessageW(log, EM_SETEVENTMASK, 0, ENM_LINK);
  PARAFORMAT2 paragraph = {};
  paragraph.cbSize = sizeof(paragraph);
  paragraph.dwMask = PFM_LINESPACING;
  paragraph.dyLineSpacing = kLineSpacingTwips;
  paragraph.bLineSpacingRule = kExactLineSpacing;
  ::SendMessageW(log, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
  ::SendMessageW(log, WM_SETFONT, reinterpret_cast<WPARAM>(GetFontByFlags(0)), TRUE);
  ::SendMessageW(log, EM_SETTARGETDEVICE, 0, 0);
  return log;
}

void AppendText(HWND log, const wchar_t* text, bool bold, COLORREF colour) {
  CHARFORMAT2W format = {};
  // Both attributes are in the mask, so a plain run also switches off bold left by the run before.
  format.dwMask = CFM_COLOR | CFM_BOLD;
  format.dwEffects = bold ? CFE_BOLD : 0;
  if (colour == kRichLogNoColour) format.dwEffects |= CFE_AUTOCOLOR;
  else format.crTextColor = colour;
  MoveToEnd(log);
  SetSelectionFormat(log, format);
  Insert(log, text);
}

void AppendLine(HWND log) {
  // With an empty mask no attribute changes.
  CHARFORMAT2W format = {};
  MoveToEnd(log);
  SetSelectionFormat(log, format);
  Insert(log, L"\r\n");
}

void AppendLink(HWND log, const wchar_t* text) {
  MoveToEnd(log);
  CHARFORMAT2W colour = {};
  colour.dwMask = CFM_COLOR;
  colour.crTextColor = kRichLogLinkColour;
  SetSelectionFormat(log, colour);
  CHARFORMAT2W link = {};
  link.dwMask = CFM_LINK;
  link.dwEffects = CFE_LINK;
  SetSelectionFormat(log, link);
  Insert(log, text);
}

// A read-only control refuses WM_CLEAR, though it accepts EM_REPLACESEL, so the state is lifted
// for the clearing. The range 0 to -1 selects everything.
void ClearLog(HWND log) {
  ::SendMessageW(log, EM_SETREADONLY, FALSE, 0);
  CHARRANGE all = {0, -1};
  ::SendMessageW(log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  ::SendMessageW(log, WM_CLEAR, 0, 0);
  ::SendMessageW(log, EM_SETREADONLY, TRUE, 0);
}

// Acts at the current selection without moving it, and leaves colour and bold alone.
void ResetLinkFormat(HWND log) {
  CHARFORMAT2W format = {};
  format.dwMask = CFM_LINK;
  SetSelectionFormat(log, format);
}
