// BSD disklabels in sector 1 of a FreeBSD (8 slices) or OpenBSD (16 slices) partition.
#include <algorithm>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/unix_formats.h"

namespace {

constexpr u32 BSD_MAGIC = 0x82564557;
constexpr unsigned ENTRIES = 148;
constexpr unsigned ENTRY_BYTES = 16;

struct bsd_slice {
  u32 size;
  u32 offset;
  u8 fs_type;
};

// Entry i starts at byte 148 + 16 * i, so entry 2 is read from byte 180. There is no bounds check
// here; the index has to stay within the 512-byte sector.
bsd_slice slice(const u8* b, unsigned index) {
  const u8* e = b + ENTRIES + ENTRY_BYTES * index;
  return {le32(e), le32(e + 4), e[12]};
}

const char* fs_type_name(u8 type) {
  switch (type) {
    case 1: return "swap";
    case 7: return "4.2BSD fast filesystem";
    case 9: return "4.4BSD log-structured filesystem";
    default: return nullptr;
  }
}

// Cylinder and head count from 0, the sector from 1. With 63 sectors per track and 255 heads,
// sector 16065 prints as 1/0/1. Both geometry values must be nonzero because they are divisors.
void log_chs(const disk_record* disk, u64 sector) {
  const u64 spt = disk->geometry.sectors_per_track;
  const u64 heads = disk->geometry.heads;
  engine_log_info("%lu/%lu/%lu", static_cast<unsigned long>(sector / spt / heads),
                  static_cast<unsigned long>((sector / spt) % heads), static_cast<unsigned long>(sector % spt + 1));
}

void log_slices(const disk_record* disk, const u8* b, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const bsd_slice s = slice(b, i);
    if (s.fs_type == 0) continue;
    engine_log_info("BSD %c: ", 'a' + i);
    if (const char* name = fs_type_name(s.fs_type))
      engine_log_info("%s", name);
    else
      engine_log_info("type %02X", s.fs_type);
    engine_log_info(", offset %9u, size %9u ", s.offset, s.size);
    log_chs(disk, s.offset);
    engine_log_info(" -> ");
    // The end shown is the last sector inside the slice, hence the minus one; an empty slice shows
    // its own offset. Widening to 64 bits first keeps offset plus size from wrapping.
    log_chs(disk, static_cast<u64>(s.offset) + s.size - (s.size != 0 ? 1 : 0));
    engine_log_info("\n");
  }
}

}  // namespace

int verify_bsd_label(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump,
                     int max_partitions) {
  if (le32(b) != BSD_MAGIC || le32(b + 132) != BSD_MAGIC) return 1;
  const unsigned count = le16(b + 138);
  if (verbose != 0)
    engine_log_info("\nBSD offset %lu, nbr_part %u, CHS=(%u,%u,%u) ",
                    static_cast<unsigned long>(partition->part_offset / disk->sector_size), count, le32(b + 52),
                    le32(b + 48), le32(b + 44));
  // This has to come before the checksum loop, since the count is taken from disk and sets how far
  // the loop reads. With 16 entries the loop ends at byte 404, still inside the sector.
  if (count > static_cast<unsigned>(max_partitions)) return 1;
  u16 checksum = 0;
  // The stored checksum is itself among the words XORed, so an intact label comes out as 0 and no
  // separate comparison is needed.
  for (unsigned i = 0; i < ENTRIES + ENTRY_BYTES * count; i += 2) checksum ^= le16(b + i);
  if (checksum != 0)
    engine_log_error("Bad CRC! CRC must be xor'd by %04X\n", checksum);
  else if (verbose > 0)
    engine_log_info("CRC Ok\n");
  // The slices are logged before a bad checksum is turned into a failure, so a damaged label can
  // still be examined in the log.
  if (verbose > 0) log_slices(disk, b, count);
  if (checksum != 0) return 1;
  // The kind follows the limit the caller passed, not the count in the label: a label with 8
  // entries checked against 16 is recorded as OpenBSD.
  partition->upart_type = max_partitions == 8 ? UP_FREEBSD : UP_OPENBSD;
  if (dump != 0) engine_log_hex_dump(b, 512);
  return 0;
}

int probe_bsd_label(disk_record* disk, partition_record* partition, int verbose, int max_partitions) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset + 512) ||
      verify_bsd_label(disk, buffer.data(), partition, verbose, 0, max_partitions) != 0)
    return 1;
  copy_text_field(reinterpret_cast<const char*>(buffer.data() + 24), partition->volume_label, 16);
  return 0;
}

int build_bsd_partition(const u8* b, disk_record* disk, partition_record* partition, int verbose, int dump) {
  unsigned entries = 8;
  // The smaller limit goes first because a label with up to 8 entries would pass both checks. The
  // second call can therefore succeed only for 9 to 16 entries; a wrong magic or checksum fails it
  // again.
  if (verify_bsd_label(disk, b, partition, verbose, dump, 8) != 0) {
    if (verify_bsd_label(disk, b, partition, verbose, dump, 16) != 0) return 1;
    entries = 16;
  }
  // The label lies in sector 1 of its slice: a slice whose size the caller knows keeps it;
  // otherwise the slice reaches as far as the label's entries (absolute sectors) do, which the
  // raw entry covering the whole slice makes exact. Entries that end before the slice starts
  // give it no size, not a wrapped one.
  if (partition->part_size == 0) {
    u64 end_sector = 0;
    for (unsigned i = 0; i < entries; ++i) {
      const bsd_slice s = slice(b, i);
      if (s.size != 0) end_sector = std::max(end_sector, static_cast<u64>(s.offset) + s.size);
    }
    const u64 end = end_sector * disk->sector_size;
    // The entries give an absolute end, so the start is taken off. With 512-byte sectors, a
    // partition at sector 63 and entries reaching sector 1063, the size is 1000 sectors, or 512000
    // bytes.
    if (end > partition->part_offset) partition->part_size = end - partition->part_offset;
  }
  partition->type_i386 = entries == 8 ? 0xA5 : 0xA6;
  copy_text_field(reinterpret_cast<const char*>(b + 24), partition->volume_label, 16);
  partition->info_text[0] = '\0';
  return 0;
}
