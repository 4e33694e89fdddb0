#include "engine/fs/search/zero_stretch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 BLOCK = 4096;  // compared at once where the bytes are zero
constexpr u32 PIECE = 512;   // the stretch ends at the first piece that is not

// The zero bytes at the start of [p, p + n), rounded down to whole pieces (all n when zero).
u32 zero_prefix(const u8* p, u32 n) {
  static constexpr u8 zeros[BLOCK] = {};
  u32 done = 0;
  while (done < n) {
    const u32 block = std::min(BLOCK, n - done);
    if (std::memcmp(p + done, zeros, block) == 0) {
      done += block;
      continue;
    }
    for (u32 piece = 0; piece < block; piece += PIECE)
      if (std::memcmp(p + done + piece, zeros, std::min(PIECE, block - piece)) != 0) return done + piece;
    return done;
  }
  return done;
}

}  // namespace

bool zero_stretch::covers(u64 offset, const u8* bytes, u32 count, u32 look) {
  const bool near = offset > last_ && offset - last_ < look;
  last_ = offset;
  if (offset < from_ || offset > to_) {
    if (!near) return false;
    from_ = to_ = offset;
    blocked_ = false;
  }
  if (offset + look <= to_) return true;
  if (blocked_) return false;
  // Compare at least as far again as the stretch reaches, so each byte is compared about once.
  const u32 known = static_cast<u32>(to_ - offset);
  const u64 wanted = u64{look} + (to_ - from_);
  const u32 end = wanted < count ? static_cast<u32>(wanted) : count;
  const u32 zeros = zero_prefix(bytes + known, end - known);
  to_ += zeros;
  blocked_ = known + zeros < end;
  return offset + look <= to_;
}
