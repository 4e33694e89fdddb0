#pragma once
// Item text drawn and measured with GDI+, so measuring needs no window.
#include <windows.h>

#include <string>

// Draws the text with the font handle (none, or one GDI+ cannot take: "Microsoft Sans Serif" 9
// points, else the family the machine has) in the colour (kNoColor: black); a bold that draws
// regular (BoldDrawsRegular) is drawn twice, one pixel apart. DT_CENTER centres it in rect, DT_WORDBREAK wraps it inside rect, otherwise it
// starts at the left edge, vertically centred when rect has a height; only DT_WORDBREAK wraps.
void DrawItemText(HDC dc, const std::wstring& text, UINT text_mode, COLORREF colour, HFONT font,
                  const RECT& rect);

// Measures the text on a memory DC. Without DT_WORDBREAK the rect becomes the text's one-line
// size from its top-left corner; with it, the text is wrapped at the rect's width (when it has
// one) and the bottom becomes the wrapped text's.
void MeasureItemText(HDC dc, HFONT font, const std::wstring& text, UINT text_mode, RECT& rect);
