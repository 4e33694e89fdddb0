#pragma once
// Case tables of the native layer: UTF-16 lower case and ASCII upper and lower case.
#include <cstdint>

void nvx_init_case_tables();
// Lower-case form of a UTF-16 code unit (itself before the tables are made or when it has none).
wchar_t nvx_towlower(wchar_t c);
// 'a'-'z' to 'A'-'Z' (drive letters), and back; every other byte maps to itself.
char nvx_toupper_ascii(char c);
char nvx_tolower_ascii(char c);
