#pragma once
// The settings menu: the task modules' language and the share links.
#include <windows.h>

class ModuleHost;

// The menu's commands: the languages 801 to 814 and the share links.
constexpr UINT kShareByMailCommand = 902;
constexpr UINT kShareLinkedinCommand = 903;
constexpr UINT kShareTwitterCommand = 904;

// Opens the menu at the cursor when it is over the settings button's place of the main window,
// and acts on the choice.
void ShowSettingsMenu(HWND main_window, ModuleHost& host);
// Acts on a command of the menu; current is the language setting read when the menu opened.
void RunSettingsCommand(UINT command, int current, ModuleHost& host);
