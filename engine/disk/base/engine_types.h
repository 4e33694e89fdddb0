#pragma once
// Fixed-width integers and the printf-format attribute shared by the recovery engine.
#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

#if defined(__MINGW32__)
#define KV_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define KV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// True on the i686 Windows build, whose record layouts the exports hand to outside modules.
#if defined(_WIN32) && !defined(_WIN64)
#define KV_I686_ABI 1
#else
#define KV_I686_ABI 0
#endif
