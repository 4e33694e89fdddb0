#pragma once
// The splash window: a borderless picture (the OEM splash picture, PNG 3002 of Resource.dll) with
// the product's title line and the current status text, shown while the main window loads its
// modules. One splash at a time, for the user-interface thread only.
#include <windows.h>

// Shows the splash, creating it on the first call, with the status text (copied); later calls
// only replace the text. With a time other than 0 the splash closes itself after it. A click or
// a key closes it as well.
void ShowSplash(HWND owner, const wchar_t* status, UINT milliseconds);
// Destroys the splash when there is one.
void HideSplash();
// The splash window, or null when none is shown.
HWND SplashWindow();

// Size of the plain panel shown when Resource.dll offers no splash picture: below the title it
// holds the program's product information (version, copyright and comments from its version
// block), from 280 down.
constexpr SIZE kPlainSplashSize = {480, 390};
