// Linux md RAID members: superblock 0.90 near the end, 1.0 8 KiB before the end, 1.1 at the
// start and 1.2 4 KiB in, each in the byte order of the machine that wrote it.
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/md_raid.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"

namespace {

// Covers the furthest field used, the 0.90 device minor at 3976, as well as the 1.x role table.
constexpr u32 SUPERBLOCK_BYTES = 4096;
// Role entries are two bytes from offset 256, so 384 of them end at 256 + 768 = 1024.
constexpr u32 MAX_LISTED_ROLES = 384;
constexpr u16 ROLE_SPARE = 0xFFFF;
constexpr u16 ROLE_FAULTY = 0xFFFE;

// Fields of one superblock in its own byte order.
struct md_fields {
  const u8* b;
  bool big;
  u16 u16_at(unsigned offset) const { return big ? be16(b + offset) : le16(b + offset); }
  u32 u32_at(unsigned offset) const { return big ? be32(b + offset) : le32(b + offset); }
  u64 u64_at(unsigned offset) const { return big ? be64(b + offset) : le64(b + offset); }
  u32 major() const { return u32_at(4); }
  // Meaningful for 1.x only: the sector, counted from the member's start, where the superblock
  // says it lies.
  u64 own_sector() const { return u64_at(144); }
};

md_fields fields_of(const u8* b, int order) { return {b, order == MD_BIG_ENDIAN}; }

// Appends a formatted piece to the partition's info text, never past its 80 bytes.
void append_info(partition_record* partition, const char* format, ...) KV_PRINTF(2, 3);
void append_info(partition_record* partition, const char* format, ...) {
  // The info text must already be terminated; the new piece goes over its terminator and is cut to
  // the space left.
  const std::size_t used = std::strlen(partition->info_text);
  va_list args;
  va_start(args, format);
  format_text_v(partition->info_text + used, sizeof partition->info_text - used, format, args);
  va_end(args);
}

// Sector of the 1.0 superblock: 8 KiB before the end, 4 KiB-aligned.
u64 sector_of_10(u64 member_bytes) { return (member_bytes / 512 - 16) / 8 * 8; }

// Sectors a 1.x member spans: its data (data_offset + data_size) and its own superblock, which
// for 1.0 lies after the data, at least 16 sectors before the member's end. False when the
// fields overflow a byte count.
bool member_sectors_1x(const md_fields& f, u64* sectors) {
  // The largest sector count that still fits in 64 bits as bytes.
  constexpr u64 LIMIT = ~u64{0} / 512;
  const u64 data_offset = f.u64_at(128);
  const u64 data_size = f.u64_at(136);
  const u64 own = f.own_sector();
  // Tested by subtraction, since the sums themselves could wrap. With data offset 2048, data size
  // 1000000 and own sector 8 the member spans 1002048 sectors; with 0, 2000 and 2032 the
  // superblock decides, giving 2048.
  if (data_offset > LIMIT || data_size > LIMIT - data_offset || own > LIMIT - 16) return false;
  *sectors = std::max(data_offset + data_size, own + 16);
  return true;
}

// What one place on the disk must hold: the major version and, when own_sector_known is set, the
// sector the superblock must give for itself.
struct md_try {
  const char* name;
  u32 major;
  bool own_sector_known;
  u64 own_sector;
};

// One try of check_MD on the superblock read at its place, in either byte order.
bool try_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose, const md_try& t) {
  for (int order : {MD_LITTLE_ENDIAN, MD_BIG_ENDIAN}) {
    const md_fields f = fields_of(b, order);
    // Checked before verify_md_superblock because that function writes to the log and to the
    // partition.
    if (f.u32_at(0) != MD_MAGIC || f.major() != t.major) continue;
    // Rejects a superblock that belongs to another place, such as one of a member that starts
    // elsewhere on the disk.
    if (t.own_sector_known && f.own_sector() != t.own_sector) continue;
    if (verify_md_superblock(disk, b, partition, 0, order) != 0) continue;
    engine_log_info(order == MD_BIG_ENDIAN ? "check_MD %s (BigEndian)\n" : "check_MD %s\n", t.name);
    describe_md_volume(b, partition, verbose, order);
    return true;
  }
  return false;
}

}  // namespace

bool sector_of_090(u64 member_bytes, u64* sector) {
  // The last whole 64 KiB block but the one left over at the end: 1000 sectors round down to 896,
  // and 896 - 128 gives sector 768. Below 128 sectors the subtraction would wrap, hence the
  // failure.
  const u64 sectors = member_bytes / 512;
  if (sectors < 128) return false;
  *sector = sectors / 128 * 128 - 128;
  return true;
}

// Tests the magic in the given byte order only. The log lines come before the version is judged,
// so an unknown major version is logged and still refused.
int verify_md_superblock(disk_record* disk, const u8* b, partition_record* partition, int dump, int order) {
  const md_fields f = fields_of(b, order);
  if (f.u32_at(0) != MD_MAGIC) return 1;
  log_found_at(disk, partition, "\nRaid magic value at %u/%u/%u\n");
  engine_log_info("Raid apparent size: %llu sectors\n", static_cast<unsigned long long>(f.u32_at(32) * 2u));
  if (f.major() == 0) {
    engine_log_info("Raid chunk size: %llu bytes\n", static_cast<unsigned long long>(f.u32_at(260)));
    partition->upart_type = UP_MD;
  } else if (f.major() == 1) {
    partition->upart_type = UP_MD1;
  } else {
    return 1;
  }
  if (dump != 0) engine_log_hex_dump(b, 512);
  return 0;
}

void describe_md_volume(const u8* b, partition_record* partition, int verbose, int order) {
  const md_fields f = fields_of(b, order);
  const char* endian = order == MD_BIG_ENDIAN ? "B.Endian" : "L.Endian";
  if (f.major() == 0) {
    format_text(partition->volume_label, sizeof partition->volume_label, "md%u", f.u32_at(44));
    format_text(partition->info_text, sizeof partition->info_text, "md %u.%u.%u %s Raid %u: devices", f.major(),
                f.u32_at(8), f.u32_at(12), endian, f.u32_at(28));
    // The member's own device numbers, compared below to mark its entry with an asterisk.
    const u32 own_major = f.u32_at(3972);
    const u32 own_minor = f.u32_at(3976);
    // Entries of 128 bytes from 512 on; 27 of them end at 3968, just before the member's own
    // descriptor.
    for (unsigned i = 0; i < 27; ++i) {
      const unsigned d = 512 + 128 * i;
      const u32 major = f.u32_at(d + 4);
      const u32 minor = f.u32_at(d + 8);
      // Unused entries are passed over. Once the text has 54 characters nothing more is added,
      // which leaves at least 25 for the last entry begun.
      if (major == 0 || minor == 0 || std::strlen(partition->info_text) >= 54) continue;
      append_info(partition, " %u(%u,%u)", f.u32_at(d), major, minor);
      if (major == own_major && minor == own_minor) append_info(partition, "*");
    }
  } else {
    copy_text_field(reinterpret_cast<const char*>(b + 32), partition->volume_label, 32);
    format_text(partition->info_text, sizeof partition->info_text, "md %u.x %s Raid %u - Array Slot : %lu",
                f.major(), endian, f.u32_at(72), static_cast<unsigned long>(f.u32_at(160)));
    const u32 max_dev = f.u32_at(220);
    if (max_dev <= MAX_LISTED_ROLES) {
      // Unused slots at the end are dropped, while those in between are shown: roles 0, 0xFFFF, 1,
      // 0xFFFF print as "(0, empty, 1)".
      u32 n = max_dev;
      while (n > 0 && f.u16_at(256 + 2 * (n - 1)) == ROLE_SPARE) --n;
      append_info(partition, " (");
      // Below 71 characters the longest piece, ", failed", and the closing bracket still fit: 70 +
      // 8 + 1 = 79, plus the terminator.
      for (u32 k = 0; k < n && std::strlen(partition->info_text) < 71; ++k) {
        if (k > 0) append_info(partition, ", ");
        const u16 role = f.u16_at(256 + 2 * k);
        if (role == ROLE_SPARE)
          append_info(partition, "empty");
        else if (role == ROLE_FAULTY)
          append_info(partition, "failed");
        else
          append_info(partition, "%d", role);
      }
      append_info(partition, ")");
    }
  }
  if (verbose > 0) engine_log_info("%s %s\n", partition->volume_label, partition->info_text);
}

// Finds the byte order from the magic, then fills in type, size and identifier. It leaves
// part_offset alone; locate_md_superblock corrects that afterwards.
int build_md_partition(disk_record* disk, const u8* b, partition_record* partition, int verbose, int dump) {
  int order = MD_LITTLE_ENDIAN;
  if (le32(b) == MD_MAGIC)
    order = MD_LITTLE_ENDIAN;
  else if (be32(b) == MD_MAGIC)
    order = MD_BIG_ENDIAN;
  else
    return 1;
  const md_fields f = fields_of(b, order);
  u64 member_sectors = 0;
  // Done before verification, so that fields too large for a byte count are refused while the
  // partition is still unchanged.
  if (f.major() != 0 && !member_sectors_1x(f, &member_sectors)) return 1;
  if (verify_md_superblock(disk, b, partition, dump, order) != 0) return 1;
  describe_md_volume(b, partition, verbose, order);
  copy_guid(guid_linux_raid, partition->type_guid);
  partition->type_i386 = 0xFD;
  partition->type_sun = 0xFD;
  if (f.major() == 0) {
    // The size field counts KiB, and 64 KiB are added for the superblock's block: 1024 gives
    // 1048576 + 65536 = 1114112 bytes, for which sector_of_090 returns 2048, right after the data.
    partition->part_size = static_cast<u64>(f.u32_at(32)) * 1024 + 65536;
    // Version 0.90 stores its identifier in two pieces, 4 bytes at 20 and 12 at 52.
    std::memcpy(partition->unique_guid, b + 20, 4);
    std::memcpy(partition->unique_guid + 4, b + 52, 12);
  } else {
    partition->part_size = member_sectors * 512;
    std::memcpy(partition->unique_guid, b + 16, 16);
  }
  return 0;
}

// Tries the two places counted from the start, which need no size, then the two counted from the
// end, which rely on part_size. The first match wins. Only the type and the texts are set; size
// and offset stay as given.
int check_MD(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(SUPERBLOCK_BYTES);
  const u64 start = partition->part_offset;
  if (buffer.read(disk, start) && try_superblock(disk, buffer.data(), partition, verbose, {"1.1", 1, true, 0}))
    return 0;
  // 4096 bytes in is sector 8, the value the superblock must carry.
  if (buffer.read(disk, start + 4096) &&
      try_superblock(disk, buffer.data(), partition, verbose, {"1.2", 1, true, 8}))
    return 0;
  u64 s0 = 0;
  if (sector_of_090(partition->part_size, &s0)) {
    if (verbose > 1) engine_log_verbose("Raid md 0.90 offset %llu\n", static_cast<unsigned long long>(s0));
    if (buffer.read(disk, start + 512 * s0) &&
        try_superblock(disk, buffer.data(), partition, verbose, {"0.90", 0, false, 0}))
      return 0;
  }
  // Guards the subtraction in sector_of_10. For 1050624 bytes, 2052 sectors, it gives 2052 - 16 =
  // 2036, rounded down to 2032.
  if (partition->part_size > 8192) {
    const u64 s1 = sector_of_10(partition->part_size);
    if (verbose > 1) engine_log_verbose("Raid md 1.0 offset %llu\n", static_cast<unsigned long long>(s1));
    if (buffer.read(disk, start + 512 * s1) &&
        try_superblock(disk, buffer.data(), partition, verbose, {"1.0", 1, true, s1}))
      return 0;
  }
  return 1;
}

// Searches only the places near the end of the given range and, unlike check_MD, rebuilds the
// partition from what it finds, so part_size is replaced.
int locate_md_superblock(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(SUPERBLOCK_BYTES);
  u64 s0 = 0;
  if (sector_of_090(partition->part_size, &s0) && buffer.read(disk, partition->part_offset + 512 * s0) &&
      build_md_partition(disk, buffer.data(), partition, verbose, 0) == 0)
    return 0;
  if (partition->part_size >= 8193) {
    // The same place as sector_of_10, in bytes: 1050624 rounds down to 1048576, less 8192 is
    // 1040384, which is sector 2032.
    const u64 o = partition->part_size / 4096 * 4096 - 8192;
    const u64 at = partition->part_offset + o;
    if (buffer.read(disk, at) && le32(buffer.data() + 4) == 1) {
      // The superblock says how far into its member it lies; a member cannot start before the disk.
      const u64 own = le64(buffer.data() + 144);
      if (own <= at / 512 && build_md_partition(disk, buffer.data(), partition, verbose, 0) == 0) {
        // Moves the start back by the superblock's own distance: found at sector 10000 with own
        // sector 2032, the member starts at sector 7968. The test above keeps this from going
        // below zero.
        partition->part_offset = at - 512 * own;
        return 0;
      }
    }
  }
  return 1;
}
