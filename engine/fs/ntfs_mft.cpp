// The NTFS volume name from the MFT, and the raw walk over an MFT record's attributes.
#include <cstddef>
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/recogniser_util.h"

namespace {

// Reads the volume name by loading the first four MFT records and searching each for a volume name
// attribute. The record step checks the header and finds the first attribute; the attribute step
// then walks from one attribute to the next by their lengths. A single end pointer, one past the
// buffer, is passed through all steps and bounds their reads. The same walk also serves file
// names, index roots and the first cluster of non-resident data.
constexpr u32 ATTR_END = 0xFFFFFFFF;
constexpr u32 ATTR_FILE_NAME = 0x30;
constexpr u32 ATTR_VOLUME_NAME = 0x60;
constexpr u32 ATTR_DATA = 0x80;
constexpr u32 ATTR_INDEX_ROOT = 0x90;
constexpr u32 MIN_RECORD_SIZE = 256;
constexpr u32 MAX_RECORD_SIZE = 65536;

// The little-endian signed integer of n bytes (1 to 8).
s64 signed_field(const u8* p, unsigned n) {
  // Bytes are joined lowest first, then the top bit of the last one is extended: the single byte
  // 0xF0 becomes -16. Extension is skipped for 8 bytes, where a shift by 64 would be undefined.
  u64 value = 0;
  for (unsigned i = 0; i < n; ++i) value |= static_cast<u64>(p[i]) << (8 * i);
  if (n < 8 && (p[n - 1] & 0x80) != 0) value |= ~u64{0} << (8 * n);
  return static_cast<s64>(value);
}

// First LCN of a non-resident data attribute's mapping pairs, which lie in [pairs, limit).
// Returns the LCN, 0 for a run that cannot be decoded, or -2 to go on with the next attribute.
int first_data_lcn(const u8* pairs, const u8* limit, int verbose) {
  constexpr int NEXT_ATTRIBUTE = -2;
  // The low half gives the width of the run length, the high half that of the LCN. For bytes 21 18
  // 34 56 (hex), the length is 0x18 and the LCN is 0x5634, or 22068.
  const unsigned header = pairs[0];
  const unsigned length_bytes = header & 0x0F;
  const unsigned lcn_bytes = header >> 4;
  if (length_bytes == 0) {
    engine_log_error("Missing length entry in mapping pairs array.\n");
    return NEXT_ATTRIBUTE;
  }
  // Fields wider than 8 bytes cannot hold a 64-bit number: such a run is malformed.
  const std::size_t room = static_cast<std::size_t>(limit - pairs) - 1;
  // Checked before the length is decoded, since signed_field can neither take more than 8 bytes
  // nor see the limit.
  if (length_bytes > 8 || length_bytes > room) {
    engine_log_error("Attribut AT_DATA: bad size\n");
    return 0;
  }
  if (signed_field(pairs + 1, length_bytes) < 0) {
    engine_log_error("Invalid length in mapping pairs array.\n");
    return NEXT_ATTRIBUTE;
  }
  // A run without an LCN field is sparse and has no place on disk.
  if (lcn_bytes == 0) {
    engine_log_info("LCN_HOLE\n");
    return NEXT_ATTRIBUTE;
  }
  if (lcn_bytes > 8 || length_bytes + lcn_bytes > room) {
    engine_log_error("Attribut AT_DATA: bad size\n");
    return 0;
  }
  const s32 lcn = static_cast<s32>(signed_field(pairs + 1 + length_bytes, lcn_bytes));
  // Refusing everything below -1 also keeps a decoded LCN from being mistaken for NEXT_ATTRIBUTE,
  // which is -2.
  if (lcn < -1) {
    engine_log_error("Invalid LCN < -1 in mapping pairs array.");
    return 0;
  }
  if (verbose > 1) engine_log_verbose("LCN %ld\n", static_cast<long>(lcn));
  return lcn;
}

}  // namespace

u32 ntfs_mft_record_size(const u8* b) {
  // A positive field counts clusters: 1 cluster of 8 sectors of 512 bytes gives 4096. A negative
  // one is an exponent: 0xF6 is -10, so 2^10 = 1024 bytes. Zero gives a size of 1 and is refused
  // below.
  const s32 clusters_per_record = static_cast<signed char>(b[64]);
  u64 size = 0;
  if (clusters_per_record > 0) {
    size = static_cast<u64>(clusters_per_record) * ntfs_sectors_per_cluster(b) * le16(b + 11);
  } else {
    // A negative field is a shift: keep it where the record size can be valid at all.
    const u32 shift = static_cast<u32>(-clusters_per_record);
    // The field can go down to -128, and shifting a 64-bit value that far is undefined.
    if (shift > 16) return 0;
    size = u64{1} << shift;
  }
  if (!is_power_of_two(size) || size < MIN_RECORD_SIZE || size > MAX_RECORD_SIZE) return 0;
  return static_cast<u32>(size);
}

int read_ntfs_volume_name(disk_record* disk, partition_record* partition, const u8* b, int verbose) {
  const u32 record_size = ntfs_mft_record_size(b);
  if (record_size == 0) {
    engine_log_error("Invalid MFT record size or NTFS sector size\n");
    return 1;
  }
  const u32 read_size = 4 * record_size;  // records 0 to 3; the volume's own record is 3
  // The MFT position is a cluster number from the volume's start: cluster 786432 with 8 sectors of
  // 512 bytes lies 3 GiB after part_offset.
  const u64 mft_offset =
      partition->part_offset + (le64(b + 48) * ntfs_sectors_per_cluster(b) + le16(b + 14)) * le16(b + 11);
  recogniser_buffer buffer(read_size);
  if (!buffer.read(disk, mft_offset)) {
    engine_log_error("NTFS: Can't read MFT\n");
    return 1;
  }
  const u8* end = buffer.data() + read_size;
  std::size_t position = 0;
  while (position + 48 <= read_size) {
    const u8* record = buffer.data() + position;
    const int result = ntfs_record_get_attr(record, ATTR_VOLUME_NAME, partition->volume_label, end, verbose, nullptr);
    // Both a found name (1) and a malformed record (2) end the search; only 0 moves on to the next
    // record.
    if (result > 0) return result;
    const u32 step = le32(record + 28);
    // The step comes from the record itself. A zero here would otherwise repeat the same record
    // forever.
    if (step < 48) break;
    position += step;
  }
  return 0;
}

int ntfs_record_get_attr(const u8* record, u32 type, char* out, const u8* end, int verbose, const char* name) {
  if (end - record < 24 || std::memcmp(record, "FILE", 4) != 0) return 2;
  const u32 first = le16(record + 20);
  // The first attribute must be 8-byte aligned and lie behind the record header; with both
  // conditions the lowest accepted offset is 48.
  if (first % 8 != 0 || first < 42) return 2;
  if (first + 24 >= static_cast<std::size_t>(end - record)) {
    if (verbose > 1) engine_log_error("ntfs_get_attr attr_record+0x18>=end\n");
    return 2;
  }
  return ntfs_get_attr(record + first, type, out, end, verbose, name);
}

int ntfs_get_attr(const u8* a, u32 wanted, char* out, const u8* end, int verbose, const char* name) {
  // Positions are compared as distances from the attribute to the end, never as pointers past it.
  for (;;) {
    const std::size_t left = end > a ? static_cast<std::size_t>(end - a) : 0;
    if (left <= 24) {
      if (verbose > 1) engine_log_error("ntfs_get_attr attr_record+0x18>=end\n");
      return 2;
    }
    const u32 type = le32(a);
    if (type == ATTR_END) return 0;
    const u32 length = le16(a + 4);
    // The minimum of 24 also guarantees that the walk advances on each round.
    if (length % 8 != 0 || length < 24) {
      if (verbose > 1)
        engine_log_error("ntfs_get_attr attr_type=%x attr_len=%u (attr_len%%8!0)||(attr_len<0x18)\n", type, length);
      return 2;
    }
    const bool resident = a[8] == 0;
    if (verbose > 1) {
      engine_log_info("attr_type=%x %s\n", type, resident ? "resident" : "non resident");
      engine_log_hex_dump(a, length < left ? length : static_cast<unsigned>(left));
    }
    if (resident) {
      const u32 value_length = le16(a + 16);
      // The value must lie inside its attribute: offset 24 with 12 bytes fits a length of 40. All
      // terms are 16-bit fields, so the 32-bit sums cannot wrap.
      const u32 value_offset = le16(a + 20);
      if (value_offset % 8 != 0 || value_offset + 26 >= left || value_offset + value_length > length ||
          value_offset + length >= left)
        return 2;
      const u8* v = a + value_offset;
      const std::size_t value_left = left - value_offset;
      if (type == wanted && value_offset != 0) {
        if (type == ATTR_FILE_NAME) {
          const unsigned characters = v[64];
          if (66 >= value_left || 66 + 2 * characters >= value_left) return 2;
          // The character count is one byte, so 255 characters and the terminator just fit. Only
          // the low byte of each UTF-16 unit is kept.
          char file_name[256];
          for (unsigned i = 0; i < characters; ++i) file_name[i] = static_cast<char>(v[66 + 2 * i]);
          file_name[characters] = '\0';
          if (verbose > 1) engine_log_verbose("file_name=%s\n", file_name);
          // With a name given, the first file name attribute decides: a different name returns 2
          // and ends the walk. Without one, the name is added to the text and the walk goes on.
          if (name != nullptr) return std::strcmp(name, file_name) == 0 ? 1 : 2;
          text_buffer_add("%s\n", file_name);
        } else if (type == ATTR_VOLUME_NAME) {
          u32 limit = value_length / 2;
          // Leaves the 80th byte of out for the terminator.
          if (limit > 79) limit = 79;
          u32 i = 0;
          // Copying stops at the first character above 0xFF, so such a name is cut there rather
          // than garbled.
          while (i < limit && v[2 * i] != 0 && v[2 * i + 1] == 0) {
            out[i] = static_cast<char>(v[2 * i]);
            ++i;
          }
          out[i] = '\0';
          return 1;
        } else if (type == ATTR_INDEX_ROOT) {
          return static_cast<int>(le32(v + 8));
        }
      }
    } else if (type == wanted && wanted == ATTR_DATA) {
      // The mapping pairs must start inside the attribute, and the attribute inside the buffer.
      if (length < 34 || length > left || le16(a + 32) >= length) {
        engine_log_error("Attribut AT_DATA: bad size\n");
        return 0;
      }
      const int lcn = first_data_lcn(a + le16(a + 32), a + length, verbose);
      // A -2 means that this attribute gave no usable first run, and a later data attribute may
      // still do so.
      if (lcn != -2) return lcn;
    }
    // Reaching the end exactly is malformed too, because an end mark must still follow.
    if (length >= left) {
      if (verbose > 1) engine_log_error("ntfs_get_attr attr_record+0x18>=end\n");
      return 2;
    }
    a += length;
  }
}
