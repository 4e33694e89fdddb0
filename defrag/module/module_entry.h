#pragma once
// What both task-module libraries (the defragmenter and the shredder) share around their module
// object: the interface-id check, the first-window preparation and the tab-page selection.
#include "shell/module_interface.h"

class CBkDialogView;

// True when the 16 bytes at id are the module interface id; a null id is another id.
bool IsModuleInterfaceId(const GUID* id);

// What the first CreatePanel does before it makes the window: the language from the settings
// file, the default font, the library's skins (XML 100) and styles (XML 101), and the rich-edit
// library, loaded here rather than at library attach (the loader lock is held there).
void PrepareModuleWindow();

// Selects that page of the layout's tab control 136; false without such an item, when the item is
// no tab control, or when the tab control refuses the page.
bool SelectTabPage(CBkDialogView& view, int page);

// The module object of this library, made by the exported factory; each library defines it.
IDataRecovery* NewModuleObject();
