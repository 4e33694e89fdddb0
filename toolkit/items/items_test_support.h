#pragma once
// Items made from XML text, for the toolkit's tests.
#include <tinyxml.h>

#include <memory>
#include <string>

#include "toolkit/items/bk_window.h"
#include "toolkit/items/item_factory.h"

// The item of the text's root element, loaded; null when the factory has no such element.
inline std::unique_ptr<CBkWindow> LoadTestItem(const std::string& xml, int parent_handle = 0,
                                               HWND window = nullptr) {
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr) return nullptr;
  std::unique_ptr<CBkWindow> item(CreateChildByTag(root->Value()));
  if (!item) return nullptr;
  item->set_parent_handle(parent_handle);
  item->AttachToWindow(window);
  item->LoadFromXml(root);
  return item;
}

// Places an item (a container places its children) at x, y inside a space of cx by cy.
inline void PlaceTestItem(CBkWindow* item, int x, int y, int cx, int cy) {
  WINDOWPOS position = {};
  position.x = x;
  position.y = y;
  position.cx = cx;
  position.cy = cy;
  SendItemMessage(item, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}
