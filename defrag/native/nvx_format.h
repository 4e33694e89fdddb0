#pragma once
// Printf-style checking of the layer's format strings (C99 conversions: %ls, %llu).
#if defined(__MINGW32__)
#define NVX_PRINTF(format_index, first_arg) __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define NVX_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#endif
