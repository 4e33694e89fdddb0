#pragma once
// The toolkit's notifications: WM_NOTIFY from the dialog view (control id 1000) to its dialog,
// and the records items send to their view.
#include <windows.h>

#include <cstddef>

constexpr UINT TOOLKIT_NOTIFY_ID = 1000;

constexpr UINT TKN_ITEMCLICK = 1;
constexpr UINT TKN_REALWND_MOVED = 2;
constexpr UINT TKN_MOUSEENTER = 3;
constexpr UINT TKN_MOUSELEAVE = 4;
constexpr UINT TKN_TABCHANGING = 5;
constexpr UINT TKN_REPAINT = 1000;  // from an item to its own view only

// TKN_ITEMCLICK: a click on the item of that id (also Enter as item 1 and Esc/close as item 2,
// and a rich-text link as its link id with element name "richtext").
struct BkNotifyItemClick {
  NMHDR hdr;
  int item_id;
  const char* tag_name;
};

// TKN_REPAINT: the rectangle an item needs repainted.
struct BkNotifyRepaint {
  NMHDR hdr;
  int item_handle;
  RECT rect;
};

// TKN_REALWND_MOVED: a real child window now covers rect (view coordinates).
struct BkNotifyRealWndMoved {
  NMHDR hdr;
  int item_id;
  RECT rect;
};

// TKN_TABCHANGING: the receiver sets refuse to keep the current page.
struct BkNotifyTabChanging {
  NMHDR hdr;
  int tab_id;
  int new_index;
  int old_index;
  int refuse;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(NMHDR) == 12, "record layouts follow the 32-bit NMHDR");
static_assert(offsetof(BkNotifyRepaint, rect) == 16);
static_assert(offsetof(BkNotifyItemClick, tag_name) == 16);
static_assert(offsetof(BkNotifyTabChanging, refuse) == 24);
#endif
