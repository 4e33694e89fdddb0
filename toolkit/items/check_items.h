#pragma once
// Check boxes ("check") and radio boxes ("radio"), drawn with the visual-style library when the
// process has it loaded and with DrawFrameControl otherwise. A non-zero "check" attribute makes
// the box start checked.
#include <windows.h>
#include <uxtheme.h>

#include "toolkit/items/bk_window.h"

// The box and its text, shared by check and radio boxes.
class CBkToggleItem : public CBkWindow {
 public:
  ~CBkToggleItem() override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool RedrawsOnStateChange() override { return true; }
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 protected:
  struct Look {
    int theme_part;          // the button part of the visual style
    UINT frame_flags;        // DrawFrameControl flags before the state's
    int box_size;            // the box's width (and least height)
    bool box_centred;        // vertically centred box of box_size, else the item's full height
    int text_offset;         // the text starts this far right of the item's left edge
    UINT text_mode_add;      // text-mode bits added after DT_BOTTOM is removed
  };
  virtual const Look& look() const = 0;
  virtual void OnClick() = 0;

 private:
  void PaintBox(HDC dc);

  HTHEME theme_ = nullptr;  // opened at the first paint
};

class CBkCheckBox : public CBkToggleItem {
  BK_DECLARE_TAG("check")

 protected:
  const Look& look() const override;
  void OnClick() override;
};

class CBkRadioBox : public CBkToggleItem {
  BK_DECLARE_TAG("radio")

 public:
  ~CBkRadioBox() override;
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  const std::string& group() const { return group_; }

 protected:
  const Look& look() const override;
  void OnClick() override;

 private:
  std::string group_;
};

// Checks the radio and clears (and repaints) the other checked members of its group.
void SelectRadioInGroup(CBkRadioBox* radio);

// The checked bit of any item.
bool IsChecked(const CBkWindow* item);
