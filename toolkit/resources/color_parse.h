#pragma once
// Parsers for attribute values: hexadecimal numbers, RRGGBB colours and decimal integers.
#include <windows.h>

#include <string_view>

// Reads at most `digits` characters (all when -1); any character that is not a hex digit makes
// the whole result 0.
unsigned ParseHex(std::string_view text, int digits);
// Six hex digits RRGGBB as a COLORREF (red in the low byte); missing or bad pairs give 0.
COLORREF ParseColor(std::string_view text);
// An optional minus sign and the digits up to the first other character; 0 when there are none.
// Values beyond the int range are clamped.
int ParseDecimal(std::string_view text);
