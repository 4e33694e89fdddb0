#pragma once
// "richtext": a small markup of text runs, line breaks (br), bold, italic and underline (b, i, u),
// colour (c color="RRGGBB") and links (a id="N") laid out inside the item. A link click sends the
// dialog TKN_ITEMCLICK with the link's id and the element name "richtext".
#include <tinyxml.h>

#include <memory>
#include <vector>

#include "toolkit/items/bk_window.h"

struct RichTextLink {
  std::wstring text;
  int id = 0;
  RECT rect = {};  // view coordinates
};

class CBkRichText : public CBkWindow {
  BK_DECLARE_TAG("richtext")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void ApplyCursor() override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  const std::vector<RichTextLink>& links() const { return links_; }

 private:
  struct Pen {
    HDC dc;
    RECT area;      // the item less its margins
    POINT at;       // where the next text goes
    bool link_mode; // advance without drawing
  };
  void Paint(HDC dc);
  void WalkElement(Pen& pen, const TiXmlElement* element, WORD flags);
  void WalkText(Pen& pen, const std::wstring& text);
  void LayOutLink(Pen& pen, const TiXmlElement* element);
  void DrawLinks(HDC dc);
  void NewLine(Pen& pen) const;
  void ForgetLayout();
  void SetHoveredLink(int index);

  std::unique_ptr<TiXmlElement> markup_;
  WORD default_flags_ = 0;
  BkStyle link_style_;
  bool laid_out_ = false;
  int hovered_ = -1;
  int pressed_ = -1;
  std::vector<RichTextLink> links_;
};
