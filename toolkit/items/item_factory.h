#pragma once
// The item factory: a new item for a layout element name (exact, case-sensitive), or null for a
// name no item class has. The item is registered but has no parent, window or attributes yet.
class CBkWindow;

CBkWindow* CreateChildByTag(const char* tag);
