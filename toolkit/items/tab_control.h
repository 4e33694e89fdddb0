#pragma once
// "tabctrl": pages ("tab") shown one at a time below (or beside) a strip of headers drawn from
// skins. A page change, by a header click or SelectPage, asks the dialog first (TKN_TABCHANGING),
// which may refuse. "dlgfile": a "dlg" whose children come from another layout resource.
#include <memory>
#include <vector>

#include "toolkit/items/containers.h"

class CBkTab : public CBkDialog {
  BK_DECLARE_TAG("tab")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  const std::wstring& title() const { return title_; }
  bool hidden_page() const { return hide_ != 0; }
  int hide() const { return hide_; }

 private:
  std::wstring title_;
  int hide_ = 0;
};

class CBkTabCtrl : public CBkContainerWnd {
  BK_DECLARE_TAG("tabctrl")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void ApplyCursor() override;
  void AttachToWindow(HWND window) override;
  int ItemIdAtPoint(int x, int y, int flag) override;
  bool PaintInRegion(HDC dc, HRGN region) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  CBkWindow* FindChildById(int id) override;

  // 1 when the page is current afterwards; 0 when the dialog refused or no page has the index.
  int SelectPage(int index);
  CBkTab* GetPage(int index) const;
  int PageCount() const { return int(pages_.size()); }
  int CurrentPage() const { return current_; }
  // 1 with the header rectangle of the page, 0 for an index outside the pages.
  int GetTabRect(int index, RECT& header) const;
  int CountVisiblePages() const;
  const RECT& page_area() const { return page_area_; }

 private:
  SIZE HeaderSize() const;
  void DestroyPages();
  void PaintStrip(HDC dc);
  void PaintHeader(HDC dc, int index, const RECT& header, int skin_state);
  // The first visible, not current page whose header holds the point, else -1.
  int HeaderAtPoint(POINT point) const;

  std::vector<std::unique_ptr<CBkTab>> pages_;
  int hover_ = -1;
  int current_ = 0;
  int tab_spacing_ = 0;
  int tab_pos_ = 0;
  int frame_pos_ = 0;
  int tab_width_ = 0;
  int tab_height_ = 0;
  std::string tab_skin_, frame_skin_, icon_skin_, splitter_skin_;
  RECT page_area_ = {};
  int icon_x_ = 0, icon_y_ = 0;
  int text_x_ = 0, text_y_ = 0;
  int tab_align_ = 0;  // 0 headers along the top, 1 down the left side
};

// Shows the real windows of the current page and hides those of the other pages.
void ShowRealWindowsInTabPages(CBkTabCtrl* tabs, bool show);

class CBkDialogFile : public CBkDialog {
  BK_DECLARE_TAG("dlgfile")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
};
