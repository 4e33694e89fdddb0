#pragma once
// GUIDs as the engine holds them: the 16 bytes of the GPT on-disk encoding (the first three
// fields little-endian, the last eight bytes in order).
#include <array>

#include "engine/disk/base/engine_types.h"

using guid_bytes = std::array<u8, 16>;

namespace guid_detail {
constexpr u8 hex_value(char c) {
  return static_cast<u8>(c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10);
}
constexpr u8 hex_byte(const char* text, int at) {
  return static_cast<u8>(hex_value(text[at]) << 4 | hex_value(text[at + 1]));
}
}  // namespace guid_detail

// Encodes a GUID written in the usual text form, e.g. "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
constexpr guid_bytes guid_from_text(const char (&text)[37]) {
  // Text positions of the encoded bytes 0..15.
  constexpr int at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
  guid_bytes guid{};
  for (int i = 0; i < 16; ++i) guid[i] = guid_detail::hex_byte(text, at[i]);
  return guid;
}

inline constexpr guid_bytes zero_guid{};

// 0 when equal, else -1 or 1 by the first differing byte (unsigned).
int guid_compare(const u8* a, const u8* b);
inline bool guid_equal(const u8* a, const guid_bytes& b) { return guid_compare(a, b.data()) == 0; }
inline bool guid_is_zero(const u8* guid) { return guid_equal(guid, zero_guid); }
// Reverses the bytes of the first three fields: on-disk encoding <-> text byte order.
void guid_swap_fields(u8* guid);

// A fresh random GUID (version 4, RFC 4122 variant) in the on-disk encoding.
void guid_generate(u8* guid);
// Where guid_generate takes its random bytes from: the system's random source unless a test
// puts a predictable one in place (null puts the system's back).
using guid_random_source = void (*)(u8* bytes, unsigned count);
void set_guid_random_source(guid_random_source source);
