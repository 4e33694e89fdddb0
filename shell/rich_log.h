#pragma once
// A read-only rich-text log: coloured, bold and link texts appended at the end, line breaks and
// clearing, on a "RichEdit20W" control (the program loads the rich edit library first).
#include <windows.h>

// The colour value that leaves a run in the control's automatic colour.
constexpr COLORREF kRichLogNoColour = 0x40000000;
constexpr COLORREF kRichLogLinkColour = 0xA56428;

// Creates the log control in the rectangle of the parent; null when it cannot be made.
HWND CreateRichLog(HWND parent, const RECT& rect);
void AppendText(HWND log, const wchar_t* text, bool bold, COLORREF colour = kRichLogNoColour);
void AppendLine(HWND log);
void AppendLink(HWND log, const wchar_t* text);
// Empties the log; it stays read-only.
void ClearLog(HWND log);
void ResetLinkFormat(HWND log);
