#pragma once
// CMessageBox: the skinned message box of the task modules (and, as CScanMsgBox, of the main
// program): a title line, an icon, the message text or line-by-line content, an optional check
// box "Do not display this message again" and a centred row of buttons made from the MB_ button
// and icon flags. It answers the pressed button's id, 60001 for the header's close button and -1
// when its layout cannot be loaded.
#include <exception>
#include <string>
#include <vector>

#include "toolkit/dialog/bk_dialog.h"
#include "toolkit/dialog/round_rect_frame.h"

constexpr int kMessageBoxLayout = 105;
constexpr int kMessageBoxLinesLayout = 150;
constexpr int kMessageBoxCloseItem = 60001;

class CMessageBox : public CBkDialogImpl<CMessageBox>,
                    public CWHRoundRectFrameHelper<CMessageBox> {
 public:
  struct Button {
    std::wstring caption;
    int id;
    int width;
  };

  explicit CMessageBox(int layout = kMessageBoxLayout) : CBkDialogImpl<CMessageBox>(layout) {}

  // Title null keeps the layout's; check_state null hides the check box, else receives its final
  // state (1 checked, 0 not); owner null runs the box over the active window.
  INT_PTR ShowMessageBox(const std::wstring& text, const wchar_t* title, UINT flags,
                         int* check_state, HWND owner);
  // The same with markup (layout items) as content, of the size of rect; -1 without a rect.
  INT_PTR ShowRichMessageBox(const std::wstring& markup, const RECT* rect, const wchar_t* title,
                             UINT flags, int* check_state, HWND owner);

  // The module build shows Resource.dll's icon 2000 in the title line.
  bool oem_title_icon = false;
  const std::vector<Button>& buttons() const { return buttons_; }

  KV_BEGIN_MSG_MAP(CMessageBox)
    KV_NOTIFY_HANDLER(TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK, OnItemClick)
    KV_CHAIN_MSG_MAP(CBkDialogImpl<CMessageBox>)
    KV_CHAIN_MSG_MAP(CWHRoundRectFrameHelper<CMessageBox>)
    KV_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  KV_END_MSG_MAP()

 private:
  // Loads the layout and fills everything but the content; false without a layout.
  bool Prepare(const wchar_t* title, UINT flags, int* check_state);
  INT_PTR Run(int* check_state, HWND owner);
  void BuildButtonsAndIcon();
  void AddButton(int caption_id, int id);
  LRESULT OnItemClick(int, NMHDR* header, BOOL&);
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);

  bool rich_text_ = false;
  RECT rich_rect_ = {};
  std::wstring text_;
  std::wstring title_;
  UINT flags_ = 0;
  bool check_wanted_ = false;
  int check_state_ = 0;
  std::vector<Button> buttons_;
};

// The main program's builds, which nothing calls yet.
class CScanMsgBox : public CMessageBox {
 public:
  using CMessageBox::CMessageBox;
};
class CScanMsgBox2 : public CScanMsgBox {
 public:
  CScanMsgBox2() : CScanMsgBox(kMessageBoxLinesLayout) {}
};

// The task modules' entry: text under the product title with the information icon and "OK".
INT_PTR ShowModuleMessageBox(const std::wstring& text);
// What stopped a page's initialisation, in the module's message box.
void ShowModuleFailure(const std::exception& failure);
// Each non-empty line of text becomes one line of the box's content (layout 150).
INT_PTR ShowMessageBoxLines(const std::wstring& text, UINT flags, int* check_state, HWND owner);

// Fills the pattern's "%d" and "%s" placeholders with the values in order ("%%" is a percent
// sign); nothing else of the pattern is read, so a pattern from a language file cannot reach
// memory. Placeholders beyond the values become empty.
std::wstring FillPlaceholders(const std::wstring& pattern, const std::vector<std::wstring>& values);
// Escapes &, <, >, " and ' for XML text and attributes.
std::wstring EscapeXml(const std::wstring& text);
// Makes the markup (UTF-8 XML, one or more sibling elements) the children of the container item
// of that id; nothing changes when it does not parse or the item is no container.
bool SetContainerMarkup(CBkDialogView& view, int id, const std::string& markup);
