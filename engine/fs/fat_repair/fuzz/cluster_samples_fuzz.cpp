// libFuzzer target for the cluster-size vote: samples, partition size and filter from the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/fs/fat_repair/cluster_size_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so logging is silenced once per process and not for each input.
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  // Eight bytes of partition size and one for the filter come first.
  if (size < 9) return 0;
  const u64 partition_sectors = le64(data);
  // Yields 0, 9, 10 or 11.
  const int filter = data[8] % 4 == 0 ? 0 : 8 + data[8] % 4;
  std::vector<cluster_sample> samples;
  // Each sample takes 12 bytes; a shorter tail is ignored.
  for (std::size_t at = 9; at + 12 <= size && samples.size() < 64; at += 12)
    samples.push_back({le64(data + at), le32(data + at + 8)});
  u32 spc = 0;
  u64 cluster2 = 0;
  if (find_sectors_per_cluster_aux(samples.data(), samples.size(), &spc, &cluster2, 1, partition_sectors, filter) !=
      0) {
    // A nonzero result must come with a power of two from 1 to 128.
    if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0) __builtin_trap();
  }
  return 0;
}
