// Random partition lists written as PC or GPT tables on a small memory disk. A list is either
// refused with nothing written, or written with writes only in sectors no partition holds, and
// then read back as the same partitions.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "ondisk/byte_order.h"
#include "engine/disk/tables/gpt_table.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "testing/support/memory_disk.h"

namespace {

// Bytes per partition record: offset (0-3), size (4-7), status (8), order (9), type (10) and flags
// (11).
constexpr std::size_t RECORD = 12;

using spans = std::multiset<std::pair<u64, u64>>;

// Collects offset and size pairs in a multiset, so list order doesn't matter but duplicates count.
// skip_links leaves out STATUS_EXT_NESTED records; it is set only for the list read back.
spans spans_of(const partition_list* list, bool skip_links) {
  spans out;
  for (const partition_list* n = list; n != nullptr; n = n->next)
    if (!skip_links || n->part->status != STATUS_EXT_NESTED) out.emplace(n->part->part_offset, n->part->part_size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three bytes choose the table and disk, and two more the geometry; with no records after them,
  // an empty list is written.
  if (size < 5) return 0;
  const bool gpt = data[0] & 1;
  const bool sorted = data[0] & 2;
  const u32 sector_size = (data[0] & 4) ? 4096 : 512;
  // Gives 64 to 16447 sectors of 512 bytes or 64 to 2111 of 4096, so the disk stays below 9 MB
  // either way.
  const u64 sectors = 64 + le16(data + 1) % (sector_size == 512 ? 16384 : 2048);
  data += 3;
  size -= 3;
  const partition_scheme* scheme = gpt ? &scheme_gpt : &scheme_i386;
  disk_record* disk = kvtest::make_memory_disk({}, sector_size, sectors * sector_size, "fuzz");
  disk->scheme = scheme;
  disk->geometry.heads = 1 + data[0] % 255;
  disk->geometry.sectors_per_track = 1 + data[1] % 63;
  partition_list* head = nullptr;
  partition_list* tail = nullptr;
  for (std::size_t at = 2; at + RECORD <= size && at < 2 + 16 * RECORD; at += RECORD) {
    const std::uint8_t* r = data + at;
    // Flag 0x80 makes a record of the other scheme, to mix foreign partitions into the list.
    partition_record* p = create_partition_record((r[11] & 0x80) ? (gpt ? &scheme_i386 : &scheme_gpt) : scheme);
    // The modulus of sectors + 2 lets offsets land on the disk's end or one sector past it, so
    // out-of-range partitions occur too.
    p->part_offset = static_cast<u64>(le32(r) % (sectors + 2)) * sector_size;
    // Flag 0x40 adds one byte, making the size something other than whole sectors.
    p->part_size = static_cast<u64>(le32(r + 4) % (sectors + 2)) * sector_size + ((r[11] & 0x40) ? 1 : 0);
    p->status = r[8] % 6;
    p->order = r[9] % (gpt ? 132 : 8);
    p->type_i386 = r[10];
    p->type_guid[0] = r[10];
    // Keeps the type GUID nonzero even when r[10] is 0; the GPT reader takes an all-zero type as
    // an unused entry.
    p->type_guid[15] = 0x5A;
    if (sorted) {
      int listed;
      head = partition_list_insert(head, p, 1, &listed);
      continue;
    }
    // Unsorted lists are linked by hand in input order, so the writer also meets overlapping and
    // out-of-order partitions.
    partition_list* node = new_partition_node(p);
    node->prev = tail;
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
  }
  const std::vector<std::uint8_t> before = kvtest::memory_disk_state(disk).bytes;
  const int result = scheme->write_table(disk, head, 0, 0);
  const auto& writes = kvtest::memory_disk_state(disk).writes;
  if (result != 0) {
    if (!writes.empty()) __builtin_trap();
  } else {
    // Both ranges are half-open: a 512-byte write at 512 doesn't touch a partition starting at
    // 1024. STATUS_EXT is exempt because an extended partition contains the table sectors of its
    // logical partitions.
    for (const auto& [offset, count] : writes)
      for (const partition_list* n = head; n != nullptr; n = n->next)
        if (n->part->status != STATUS_EXT && offset < n->part->part_offset + n->part->part_size &&
            offset + count > n->part->part_offset)
          __builtin_trap();
    partition_list* read = scheme->read_table(disk, 0, 0);
    if (spans_of(read, true) != spans_of(head, false)) __builtin_trap();
    partition_list_free(read);
  }
  partition_list_free(head);
  disk->release(disk);
  return 0;
}
