/*
 * Assembles integers from single bytes by shifting and takes them apart the same way. The 64-bit
 * forms are built from two 32-bit halves, and only the order of the halves differs between the
 * endiannesses. Nothing here knows a buffer's size, so the caller must make sure that the 2, 4 or
 * 8 bytes exist.
 */
#pragma once
// Little- and big-endian field access on byte buffers. Every on-disk field goes through these,
// so nothing depends on the host's order or on the alignment of the field.
#include <cstdint>
#include <cstring>

// The same names the engine's own types header gives these widths.
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline u16 le16(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  // Bytes 34 12 give 0x1234.
  return static_cast<u16>(b[0] | (b[1] << 8));
}
inline u32 le32(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  // Each byte is widened to u32 before its shift; as a promoted int, 0x80 << 24 would not fit.
  return static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
         (static_cast<u32>(b[3]) << 24);
}
inline u64 le64(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  // The low half is stored first.
  return static_cast<u64>(le32(b)) | (static_cast<u64>(le32(b + 4)) << 32);
}
inline u16 be16(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return static_cast<u16>((b[0] << 8) | b[1]);
}
inline u32 be32(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) | (static_cast<u32>(b[2]) << 8) |
         static_cast<u32>(b[3]);
}
inline u64 be64(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return (static_cast<u64>(be32(b)) << 32) | static_cast<u64>(be32(b + 4));
}

inline void put_le16(void* p, u16 v) {
  u8* b = static_cast<u8*>(p);
  b[0] = static_cast<u8>(v);
  b[1] = static_cast<u8>(v >> 8);
}
inline void put_le32(void* p, u32 v) {
  u8* b = static_cast<u8*>(p);
  // 0x11223344 is stored as 44 33 22 11; the cast keeps the low eight bits of each shift.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (8 * i));
}
inline void put_le64(void* p, u64 v) {
  put_le32(p, static_cast<u32>(v));
  put_le32(static_cast<u8*>(p) + 4, static_cast<u32>(v >> 32));
}
inline void put_be16(void* p, u16 v) {
  u8* b = static_cast<u8*>(p);
  b[0] = static_cast<u8>(v >> 8);
  b[1] = static_cast<u8>(v);
}
inline void put_be32(void* p, u32 v) {
  u8* b = static_cast<u8*>(p);
  // The shifts run 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (24 - 8 * i));
}
inline void put_be64(void* p, u64 v) {
  put_be32(p, static_cast<u32>(v >> 32));
  put_be32(static_cast<u8*>(p) + 4, static_cast<u32>(v));
}
