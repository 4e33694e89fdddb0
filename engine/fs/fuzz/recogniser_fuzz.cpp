// libFuzzer target for one recogniser, chosen at build time by FUZZ_MEMBER. The input is a flag
// byte (bit 0: the sector size follows, see take_fuzz_sector_size; bit 1: a disk no larger than
// the bytes; bits 2-3: verbosity; bit 4: dump; bit 5: a sized partition) followed by the bytes
// that lie at the member's displacement from the partition start:
// the partition check reads them from an in-memory disk, and the test and builder get them as
// the buffer the partition search would hand over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/recognisers.h"
#include "testing/support/fuzz_sector_size.h"
#include "testing/support/memory_disk.h"

namespace {

// What one run is given: a disk holding the input, a fresh record and the search's buffer.
struct fuzz_case {
  disk_record* disk;
  partition_record partition;
  const u8* buffer;  // the input at the displacement, zero-padded to at least 8192 bytes
  int verbose;
  int dump;
};

using fuzz_body = void (*)(fuzz_case& c);

struct fuzz_member {
  u64 displacement;
  fuzz_body body;
};

void fresh(fuzz_case& c) {
  const u64 offset = c.partition.part_offset;
  const u64 size = c.partition.part_size;
  reset_partition_record(&c.partition, &scheme_none);
  c.partition.part_offset = offset;
  c.partition.part_size = size;
}

#define CHECK_THEN(call) \
  fresh(c);              \
  (void)(call)

const fuzz_member members[] = {
#define MEMBER(name, displacement, ...) {displacement, [](fuzz_case& c) { __VA_ARGS__; }},
#include "engine/fs/fuzz/fuzz_members.inc"
#undef MEMBER
};

enum : std::size_t {
#define MEMBER(name, displacement, ...) FUZZ_##name,
#include "engine/fs/fuzz/fuzz_members.inc"
#undef MEMBER
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  if (size < 1) return 0;
  const fuzz_member& member = members[FUZZ_MEMBER];
  const u8 flags = data[0];
  ++data;
  --size;
  const u32 sector_size = kvtest::take_fuzz_sector_size(flags, data, size);
  std::vector<u8> bytes(member.displacement + size);
  std::vector<u8> buffer(size < 8192 ? 8192 : size);
  if (size > 0) {
    std::memcpy(bytes.data() + member.displacement, data, size);
    std::memcpy(buffer.data(), data, size);
  }
  kvtest::DiskGuard disk(kvtest::make_memory_disk(std::move(bytes), sector_size,
                                                  (flags & 2) != 0 ? 0 : member.displacement + 2 * size + 4096));
  fuzz_case c{disk, {}, buffer.data(), (flags >> 2) & 3, (flags >> 4) & 1};
  c.partition.part_offset = 0;
  c.partition.part_size = (flags & 32) != 0 ? disk->disk_size : 0;
  member.body(c);
  return 0;
}
