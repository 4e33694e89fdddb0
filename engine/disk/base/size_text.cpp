/*
 * Picks the unit by size: each unit is kept until the size reaches ten of the next binary unit.
 */
#include "engine/disk/base/size_text.h"

#include "engine/disk/base/text_util.h"

void format_size_text(char* buffer, u64 size) {
  constexpr u64 kib = 1024;
  const auto u = [](u64 v) { return static_cast<unsigned>(static_cast<u32>(v)); };
  // 10239 still prints as bytes, while 10240 becomes "10 KB / 10 KiB", since both 10240 / 1000 and
  // 10240 >> 10 round down to 10.
  if (size < 10240)
    format_text(buffer, 64, "%u B", u(size));
  else if (size < 10 * kib * kib)
    format_text(buffer, 64, "%u KB / %u KiB", u(size / 1000), u(size >> 10));
  else if (size < 10 * kib * kib * kib)
    format_text(buffer, 64, "%u MB / %u MiB", u(size / 1000 / 1000), u(size >> 20));
  else if (size < 10 * kib * kib * kib * kib)
    format_text(buffer, 64, "%u GB / %u GiB", u(size / 1000 / 1000 / 1000), u(size >> 30));
  else
    format_text(buffer, 64, "%u TB / %u TiB", u(size / 1000 / 1000 / 1000 / 1000), u(size >> 40));
}
