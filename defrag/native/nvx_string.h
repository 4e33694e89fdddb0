#pragma once
// String helpers of the native layer; new strings come from the engine heap (nvx_free).
#include <cstdarg>

#include "defrag/native/nvx_format.h"

char* nvx_strdup(const char* text);
wchar_t* nvx_wcsdup(const wchar_t* text);
int nvx_wcsicmp(const wchar_t* a, const wchar_t* b);
const wchar_t* nvx_wcsistr(const wchar_t* text, const wchar_t* find);
const char* nvx_stristr(const char* text, const char* find);

char* nvx_vsprintf(const char* format, va_list args);
char* nvx_sprintf(const char* format, ...) NVX_PRINTF(1, 2);
wchar_t* nvx_vswprintf(const wchar_t* format, va_list args);
wchar_t* nvx_swprintf(const wchar_t* format, ...);
