#pragma once
// Text fields inside a windowless layout: "edit" (CBkEdit) and "combo" (CbkCombo, a box with a
// drop-down arrow, a list of choices and an optional text field). Each paints its frame and
// background in the view's buffer and puts a real edit window (classes "BkEdit" and "BkCombo",
// superclasses of the system "Edit") on the view over its rectangle, made on first use; the
// child finds its item through the window property "WndX". The item destroys its child with
// itself, so a child never calls an item that is gone.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "toolkit/items/bk_window.h"
#include "toolkit/items/popup_list.h"
#include "toolkit/items/track_tooltip.h"

// What the edit and the combo share: the child field, its class, its messages, the frame.
class CBkEditFieldItem : public CBkWindow {
 public:
  ~CBkEditFieldItem() override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool RedrawsOnStateChange() override { return true; }
  // Placing and showing move and show the field too.
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  HWND edit_window() const { return edit_window_; }
  bool hover() const { return hover_; }

 protected:
  virtual const wchar_t* FieldClassName() const = 0;
  // Where the field sits (view coordinates).
  virtual RECT FieldRect() const = 0;
  virtual bool FieldAllowed() const { return true; }
  virtual bool FieldReadOnly() const = 0;
  virtual void AfterFieldCreated() {}
  // A message of the field, before the Edit class procedure gets it.
  virtual void OnFieldMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void OnFieldDestroyed() {}

  bool enabled() const { return !IsItemDisabled(true); }
  // Creates the field when allowed, the view exists and there is none yet.
  void CreateField();
  void SelectAllFieldText();
  void FillBackground(HDC dc);
  void DrawFrame(HDC dc);
  // WM_WINDOWPOSCHANGED and WM_SHOWWINDOW of the item, moving and showing the field.
  void OnPlaced(const WINDOWPOS& position);
  void OnShown(bool show);

  WORD default_font_ = 0;
  int password_ = 0;
  wchar_t password_char_ = L'*';
  bool clicked_ = false;
  bool hover_ = false;
  HWND edit_window_ = nullptr;

 private:
  static LRESULT CALLBACK FieldProcedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

  HBRUSH colour_brush_ = nullptr;
  HPEN normal_pen_ = nullptr;
  HPEN hover_pen_ = nullptr;
};

class CBkEdit : public CBkEditFieldItem {
  BK_DECLARE_TAG("edit")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void ApplyCursor() override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 protected:
  const wchar_t* FieldClassName() const override { return L"BkEdit"; }
  RECT FieldRect() const override;
  bool FieldReadOnly() const override { return read_only_ != 0; }

 private:
  int read_only_ = 0;
};

// The combo's style bits.
constexpr int kComboHasField = 1;
constexpr int kComboShowsTooltip = 2;
constexpr int kComboSeparator = 4;
constexpr int kComboFieldReadOnly = 8;
// To the view window when a choice is made in the list: wParam the index, lParam the text.
constexpr UINT kComboChoiceMade = 2259;

class CbkCombo : public CBkEditFieldItem {
  BK_DECLARE_TAG("combo")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  void ApplyCursor() override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

  // What the program that uses a combo fills in.
  void AddRecord(const std::wstring& shown, const std::wstring& value);
  void SetStyleBits(int bits) { style_bits_ = bits; }
  void SetTooltipText(const std::wstring& text) { tooltip_text_ = text; }
  // Makes the drop-down list's window, a pop-up owned by the view, and the tooltip when the
  // combo shows one; the view must exist.
  void CreateListWindow();

  int style_bits() const { return style_bits_; }
  size_t current_index() const { return current_index_; }
  const std::vector<std::pair<std::wstring, std::wstring>>& records() const { return records_; }
  KComboBoxPopList& list() { return list_; }
  KTrackTooltip& tooltip() { return tooltip_; }
  // The arrow part's width: 4a - 2 with a = height / 3.
  int ArrowWidth() const;

 protected:
  const wchar_t* FieldClassName() const override { return L"BkCombo"; }
  RECT FieldRect() const override;
  bool FieldAllowed() const override { return (style_bits_ & kComboHasField) != 0; }
  bool FieldReadOnly() const override { return (style_bits_ & kComboFieldReadOnly) != 0; }
  void AfterFieldCreated() override;
  void OnFieldMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFieldDestroyed() override;

 private:
  RECT TextPart() const;
  void Paint(HDC dc);
  void ShowListBelow(int width);
  void TrackTooltip();
  // One wheel turn: the index moves by one within the records; answers whether it moved.
  bool StepByWheel(WPARAM wparam);
  // The current record's text in the field, all of it selected.
  void ShowCurrentInField();
  void EnsureTooltip();

  bool over_arrow_ = false;
  KComboBoxPopList list_;
  std::wstring tooltip_text_;
  COLORREF arrow_colour_ = 0xD1A04E;
  std::vector<std::pair<std::wstring, std::wstring>> records_;
  size_t current_index_ = 0;
  KTrackTooltip tooltip_;
  int style_bits_ = kComboSeparator;
};
