#pragma once
// Plain items: text, link (a text the view treats as clickable in the header) and button (a text
// whose skin shows every hover and press).
#include "toolkit/items/bk_window.h"

class CBkStatic : public CBkWindow {
  BK_DECLARE_TAG("text")
};

class CBkLink : public CBkWindow {
  BK_DECLARE_TAG("link")
};

class CBkButton : public CBkWindow {
  BK_DECLARE_TAG("button")

 public:
  bool RedrawsOnStateChange() override { return true; }
};
