#pragma once
// BkStyle: the colours, fonts, margins, cursor and skin an item takes from a named style class,
// and the process-wide style pool filled from the styles resource.
#include <windows.h>

#include <string>

#include "toolkit/style/bk_object.h"

constexpr COLORREF kNoColor = COLORREF(-1);

// System cursor ids for LoadCursorW.
inline const LPCWSTR kArrowCursor = MAKEINTRESOURCEW(0x7F00);
inline const LPCWSTR kHandCursor = MAKEINTRESOURCEW(0x7F89);

class BkStyle : public CBkObject {
  BK_DECLARE_TAG("style")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;

  COLORREF crbg = kNoColor;
  COLORREF crbghover = kNoColor;
  COLORREF crtext = kNoColor;
  COLORREF crhover = kNoColor;
  COLORREF crdisabled = 0xCCCCCC;
  UINT text_mode = DT_SINGLELINE | DT_VCENTER;
  HFONT font = nullptr;        // owned by BkFontPool
  HFONT hover_font = nullptr;  // owned by BkFontPool
  int x_margin = 0;
  int y_margin = 0;
  int spacing = 0;
  int line_spacing = 20;
  LPCWSTR cursor = kArrowCursor;
  std::string skin_name;
  std::string name;
};

// Rebuilds the pool from the styles XML resource; false when the resource is missing (the pool
// is then left as it was).
bool LoadStyleDefinitions(int resource_id);
// Rebuilds the pool from XML text whose root is "style" with "class" children; false when the
// text does not parse (the pool then holds only the unnamed default style).
bool BuildStylesFromXml(const std::string& xml);
// The style of that name, else the unnamed default style.
const BkStyle& GetStyleByName(const std::string& name);
