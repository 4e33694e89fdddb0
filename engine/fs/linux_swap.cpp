// Linux swap areas: the signature at the end of the first page (4 KiB or 8 KiB pages).
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/linux_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

// Both signature places end inside this length: 4086 + 10 = 4096 and 8182 + 10 = 8192.
constexpr u32 SWAP_READ = 8192;

// The ten characters are compared without a terminator, since the signature fills its page to the
// last byte.
bool signature_at(const u8* b, unsigned offset, const char* text) { return std::memcmp(b + offset, text, 10) == 0; }

// Size of a version-1 area from its page bitmap: one page per bit up to the last bit set.
// An all-zero bitmap gives no usable page; the area is then taken as its header page alone.
u64 size_from_bitmap(const u8* b, unsigned last_index, u64 page) {
  // Scans downwards from last_index to byte 0; testing before the decrement keeps the unsigned
  // index from wrapping.
  for (unsigned i = last_index + 1; i-- > 0;) {
    if (b[i] == 0) continue;
    // The byte is known to be non-zero here, so the search for its highest set bit ends. With 4
    // KiB pages and byte 2 = 0x05 as the last one in use, n stops at 2 and the size is (16 + 2 +
    // 1) * 4096 = 77824 bytes.
    unsigned n = 7;
    while ((b[i] & (1u << n)) == 0) --n;
    return (8 * static_cast<u64>(i) + n + 1) * page;
  }
  return page;
}

// Zero is taken apart because 0 - 1 in u32 would wrap to 4294967295 pages. The product is 64-bit
// because page is.
u64 size_from_last_page(u32 last_page, u64 page) { return last_page == 0 ? page : (last_page - 1) * page; }

}  // namespace

int probe_linux_swap(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(SWAP_READ);
  if (!buffer.read(disk, partition->part_offset) ||
      verify_swap_header(disk, buffer.data(), partition, verbose, 0) != 0)
    return 1;
  describe_swap_volume(partition, buffer.data());
  return 0;
}

// Sets only upart_type, which the describe and build steps then read. The buffer must hold 8192
// bytes unless a 4 KiB signature matches. For SWAPSPACE2 on 8 KiB pages the type records which
// byte order gives the smaller version: bytes 00 00 00 01 read as 16777216 little-endian and 1
// big-endian, so UP_LINSWAP2_8K is set and its fields are read with be32.
int verify_swap_header(disk_record*, const u8* b, partition_record* partition, int, int) {
  if (signature_at(b, 4086, "SWAP-SPACE"))
    partition->upart_type = UP_LINSWAP;
  else if (signature_at(b, 4086, "SWAPSPACE2"))
    partition->upart_type = UP_LINSWAP2;
  else if (signature_at(b, 8182, "SWAP-SPACE"))
    partition->upart_type = UP_LINSWAP_8K;
  else if (signature_at(b, 8182, "SWAPSPACE2"))
    partition->upart_type = le32(b + 1024) < be32(b + 1024) ? UP_LINSWAP2_8KBE : UP_LINSWAP2_8K;
  else
    return 1;
  return 0;
}

// Needs the upart_type left by verify_swap_header; another type clears the info text and leaves
// blocksize as it was.
void describe_swap_volume(partition_record* partition, const u8* b) {
  partition->volume_label[0] = '\0';
  const u32 version_le = le32(b + 1024);
  const char* format = nullptr;
  u32 version = version_le;
  u32 page = 8192;
  switch (partition->upart_type) {
    case UP_LINSWAP: format = "SWAP version %u, pagesize=%u"; page = 4096; break;
    case UP_LINSWAP2: format = "SWAP2 version %u, pagesize=%u"; page = 4096; break;
    case UP_LINSWAP_8K: format = "SWAP version %u, pagesize=%u"; break;
    case UP_LINSWAP2_8K: format = "SWAP2 version %u, pagesize=%u"; version = be32(b + 1024); break;
    case UP_LINSWAP2_8KBE: format = "SWAP2 version %u, pagesize=%u"; break;
    default: partition->info_text[0] = '\0'; return;
  }
  partition->blocksize = page;
  format_text(partition->info_text, sizeof partition->info_text, format, version, page);
}

int build_swap_partition(const u8* b, partition_record* partition) {
  if (verify_swap_header(nullptr, b, partition, 0, 0) != 0) return 1;
  describe_swap_volume(partition, b);
  set_type_numbers(partition, 0x82, 0x82, 0x82);
  copy_guid(guid_linux_swap, partition->type_guid);
  // The bitmap's last byte lies just before the signature, hence 4085 and 8181. After a successful
  // verify the default can only be UP_LINSWAP2_8KBE, whose last page is little-endian.
  switch (partition->upart_type) {
    case UP_LINSWAP: partition->part_size = size_from_bitmap(b, 4085, 4096); break;
    case UP_LINSWAP_8K: partition->part_size = size_from_bitmap(b, 8181, 8192); break;
    case UP_LINSWAP2: partition->part_size = size_from_last_page(le32(b + 1028), 4096); break;
    case UP_LINSWAP2_8K: partition->part_size = size_from_last_page(be32(b + 1028), 8192); break;
    default: partition->part_size = size_from_last_page(le32(b + 1028), 8192); break;
  }
  return 0;
}
