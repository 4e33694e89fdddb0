#pragma once
// How an item asks its view to repaint part of the window.
#include <windows.h>

class CBkWindow;

// Sends the view TKN_REPAINT with the rectangle when the item is visible up the tree and its view
// window exists.
void RequestRectRepaint(const CBkWindow* item, const RECT& rect);
void RequestItemRepaint(const CBkWindow* item);
