// The location generator against a brute-force model: an offset is a candidate when one of the
// progressions of the disk's geometry holds it, tested offset by offset (every 512 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_locations.h"

namespace {

struct model {
  bool pc;
  int fast_mode;
  std::uint64_t s, t, c;
  // The first test must stay first: below start the unsigned difference would wrap and could
  // divide evenly.
  bool in(std::uint64_t o, std::uint64_t start, std::uint64_t step) const { return o >= start && (o - start) % step == 0; }
  bool candidate(std::uint64_t o) const {
    constexpr std::uint64_t mib = 1048576;
    // On a PC disk, modes 0 and 1 use the starts of the first three tracks in each cylinder, and
    // mode 2 every track start; MiB multiples count in all modes.
    bool hit = pc ? (fast_mode > 1 ? in(o, 0, t) : in(o, 0, c) || in(o, t, c) || in(o, 2 * t, c)) || in(o, 0, mib)
                  : in(o, 0, s);
    // Backup boot sectors: a PC disk visits them at every mode, other schemes only when fast.
    if ((!pc && fast_mode == 0) || hit) return hit;
    for (std::uint64_t head = 0; head < 3; ++head) hit = hit || in(o, head * t + 6 * s, c);
    hit = hit || in(o, 6 * s, mib) || (pc ? in(o, c - s, c) : in(o, s - 512, s)) || in(o, mib - 512, mib);
    if (fast_mode == 0 || hit) return hit;
    for (std::uint64_t b = 1024; b <= 4096; b *= 2) {
      // For b of 1024, 2048 and 4096 this gives 25166848, 100663296 and 402653184.
      const std::uint64_t g = 24 * b * b + (b == 1024 ? 1024 : 0);
      if (pc)
        for (std::uint64_t head = 0; head < 3; ++head) hit = hit || in(o, g + head * t, c);
      else
        hit = hit || in(o, g, s);
    }
    return hit;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  disk_record disk{};
  disk.scheme = (data[0] & 1) ? &scheme_i386 : &scheme_gpt;
  disk.sector_size = (data[0] & 2) ? 4096 : 512;
  // Adding 1 keeps heads in 1 to 256 and sectors per track in 1 to 63, so no step of the model is
  // 0.
  disk.geometry.heads = 1 + data[1];
  disk.geometry.sectors_per_track = 1 + data[2] % 63;
  const int fast_mode = data[3] % 3;
  std::uint32_t start_sectors;
  std::memcpy(&start_sectors, data + 4, 4);
  const model m{disk.scheme == &scheme_i386, fast_mode, disk.sector_size,
                std::uint64_t{disk.geometry.sectors_per_track} * disk.sector_size,
                std::uint64_t{disk.geometry.heads} * disk.geometry.sectors_per_track * disk.sector_size};
  search_location_rules rules;
  search_location_init(&rules, &disk, disk.sector_size, fast_mode);
  std::uint64_t offset = std::uint64_t{start_sectors % (1u << 22)} * 512;
  // Each answer is the next starting point, so 64 successive candidates are checked from a
  // 512-byte multiple below 2 GiB.
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t next = search_location_next(&rules, offset);
    // The next location must lie strictly later. The loop ends because multiples of 1 MiB on a PC
    // disk, or of the sector size otherwise, are candidates in every mode.
    std::uint64_t expected = offset + 512;
    while (!m.candidate(expected)) expected += 512;
    if (next != expected) std::abort();
    offset = next;
  }
  return 0;
}
