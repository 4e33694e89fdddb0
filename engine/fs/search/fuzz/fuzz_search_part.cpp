// The partition walk over a disk made of the input. The first byte chooses the scheme (PC or
// GPT), fast_mode (0-2), the sector size and whether the probes read through the window of
// blocks or each for itself (exact buffers, so that a probe reading past its request shows).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/search/search_walk.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  engine_log_set_mask(0);
  const std::uint8_t control = data[0];
  const std::uint32_t sector_size = (control & 4) ? 4096 : 512;
  disk_record* disk = kvtest::make_memory_disk(std::vector<std::uint8_t>(data + 1, data + size), sector_size,
                                               size - 1 + ((control & 16) ? 3 * sector_size : 0));
  disk->scheme = (control & 1) ? &scheme_gpt : &scheme_i386;
  if (control & 32) {
    // Small geometries make cylinders of a few sectors, so the PC rules meet the input often.
    disk->geometry.heads = 1 + (control >> 6);
    disk->geometry.sectors_per_track = 1 + (control & 7);
  }
  const search_walk_request request{disk, nullptr, 0, 0, (control >> 1) % 3, nullptr, (control & 8) != 0,
                                    (control & 128) != 0};
  partition_list_free(search_walk(request));
  disk->release(disk);
  return 0;
}
