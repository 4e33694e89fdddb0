#pragma once
// Most of a mostly free disk reads as zeros. The walk's locations lie a sector apart and the look
// at each takes bytes tens of kilobytes ahead of it: remembering the stretch of zeros last seen
// lets each byte be compared with zero about once per search instead of once per location.
#include "engine/disk/base/engine_types.h"

class zero_stretch {
 public:
  // True when the bytes [offset, offset + look) are known to be all zero; false also where they
  // were not compared: a location far from the one before starts no stretch, as the comparing
  // would cost more than it saves. bytes holds the disk's bytes [offset, offset + count),
  // look <= count.
  bool covers(u64 offset, const u8* bytes, u32 count, u32 look);
  // True when the bytes [offset, offset + look) lie in the stretch already compared.
  bool known(u64 offset, u32 look) const { return offset >= from_ && offset <= to_ && to_ - offset >= look; }

 private:
  u64 from_ = 0;  // [from_, to_) holds only zeros
  u64 to_ = 0;
  u64 last_ = 0;          // the offset asked before
  bool blocked_ = false;  // the piece at to_ holds a non-zero byte
};
