/*
 * Finds the version resource of a PE file and renames the file after a name stored in it. The work
 * has two stages: read_version_resource walks the resource directory on disk and hands back a
 * buffer, then rename_from_version_resource searches that buffer for a key and passes the position
 * of its value to rename_from_content. The two share nothing but the buffer and its length, and
 * the caller owns the buffer and frees it with engine_free. Counts, offsets and lengths come from
 * a carved file that may be damaged, so they are checked against fixed limits or the length really
 * read.
 */
#include "engine/formats/system/exe_version_info.h"

#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/output_file_access.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"

namespace {

// Caps the table read for one directory at 1024 * 8 = 8192 bytes, whatever its header claims.
constexpr u32 MOST_ENTRIES = 1024;
constexpr u32 VERSION_TYPE = 16;
constexpr u32 SUBDIRECTORY = 0x80000000;
// The tree has three levels, numbered 0 to 2: type, name and language. Data entries count only on
// the last one.
constexpr u32 DATA_DEPTH = 2;
constexpr u64 MOST_RESOURCE = 1048576;

// UTF-16LE keys of the version resource, with their NUL.
const u8 vs_version_info[] = {'V', 0, 'S', 0, '_', 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0,
                              'O', 0, 'N', 0, '_', 0, 'I', 0, 'N', 0, 'F', 0, 'O', 0, 0,   0};
const u8 string_file_info[] = {'S', 0,   't', 0,   'r', 0,   'i', 0,   'n', 0,   'g', 0,   'F', 0, 'i',
                               0,   'l', 0,   'e', 0,   'I', 0,   'n', 0,   'f', 0,   'o', 0,   0, 0};
const u8 original_filename[] = {'O', 0,   'r', 0,   'i', 0,   'g', 0,   'i', 0,   'n', 0,   'a', 0,   'l', 0, 'F',
                                0,   'i', 0,   'l', 0,   'e', 0,   'n', 0,   'a', 0,   'm', 0,   'e', 0,   0, 0};
const u8 internal_name[] = {'I', 0, 'n', 0, 't', 0, 'e', 0, 'r', 0, 'n', 0,
                            'a', 0, 'l', 0, 'N', 0, 'a', 0, 'm', 0, 'e', 0};

u64 round_up4(u64 v) { return (v + 3) & ~u64{3}; }

enum class walk_state { go_on, done };

// Walks one resource directory; reaching a data entry of the version type ends the whole walk.
walk_state resource_walk(std::FILE* file, u64 rsrc_base, u32 directory_offset, u32 type, u32 depth,
                         const pe_section* sections, u32 section_count, u8** resource, u64* length) {
  u8 directory[16];
  if (read_file_at(file, rsrc_base + directory_offset, directory, sizeof directory) != sizeof directory)
    return walk_state::go_on;
  // Entries identified by name and those identified by number are counted separately but stored in
  // one run, so the sum is the table's length.
  const u32 count = u32{le16(directory + 12)} + le16(directory + 14);
  if (count == 0 || count > MOST_ENTRIES) return walk_state::go_on;
  const std::size_t bytes = std::size_t{count} * 8;
  auto* entries = static_cast<u8*>(engine_alloc(bytes));
  walk_state state = walk_state::go_on;
  if (read_file_at(file, rsrc_base + directory_offset + sizeof directory, entries, bytes) == bytes) {
    for (u32 i = 0; i < count && state == walk_state::go_on; ++i) {
      const u8* entry = entries + 8 * i;
      // Only the top level holds resource types; further down the field is a name or language id,
      // so the type found above is handed along instead.
      const u32 entry_type = depth == 0 ? le32(entry) : type;
      const u32 offset = le32(entry + 4);
      if (entry_type != VERSION_TYPE) continue;
      if ((offset & SUBDIRECTORY) != 0) {
        // Also what ends the recursion: a damaged directory whose offset points back at itself is
        // followed no deeper than level 2.
        if (depth + 1 <= DATA_DEPTH)
          state = resource_walk(file, rsrc_base, offset & ~SUBDIRECTORY, entry_type, depth + 1, sections, section_count,
                                resource, length);
        continue;
      }
      if (depth != DATA_DEPTH) continue;
      // Set before the data is read, so a version entry that turns out unreadable ends the search
      // as well and leaves the resource null.
      state = walk_state::done;
      u8 data_entry[16];
      if (read_file_at(file, rsrc_base + offset, data_entry, sizeof data_entry) != sizeof data_entry) break;
      const u32 rva = le32(data_entry), size = le32(data_entry + 4);
      for (u32 s = 0; s < section_count; ++s) {
        const pe_section& section = sections[s];
        // The first test must come first: the subtraction is unsigned and would wrap for an
        // address below the section.
        if (rva < section.virtual_address || rva - section.virtual_address >= section.raw_size) continue;
        if (size == 0 || size > MOST_RESOURCE) break;
        auto* data = static_cast<u8*>(engine_alloc(size));
        const std::size_t got = read_file_at(file, rva - section.virtual_address + rsrc_base, data, size);
        // A short read is kept, and the length handed back is what arrived rather than what the
        // entry claims.
        if (got == 0) {
          engine_free(data);
          break;
        }
        *resource = data;
        *length = got;
        break;
      }
    }
  }
  engine_free(entries);
  return state;
}

}  // namespace

// Steps two bytes at a time, so a zero pair that straddles two characters does not count. A
// one-letter text at 6 has its NUL at 8, the loop stops at 10 and the result is 12. Rounding can
// carry the result past length, so callers compare it before reading.
u64 skip_utf16_text(u64 position, const u8* data, u64 length) {
  u64 i = position;
  while (i + 1 < length) {
    const bool nul = data[i] == 0 && data[i + 1] == 0;
    i += 2;
    if (nul) break;
  }
  return round_up4(i);
}

int version_info_rename(const u8* data, u64 length, file_recovery* file, const u8* key, u32 key_bytes,
                        int keep_extension) {
  u64 a = 0;
  while (a + 6 <= length) {
    const u16 block_length = le16(data + a), value_length = le16(data + a + 2);
    // Two zero lengths would leave the position unchanged in the final step below, and the loop
    // would never end.
    if (block_length == 0 && value_length == 0) return -1;
    if (a + 38 < length && std::memcmp(data + a + 6, vs_version_info, sizeof vs_version_info) == 0) {
      // Steps into the block rather than over it, because the wanted strings are its children.
      // From 0, header and key end at 38, rounded to 40; a 52 byte value leads to 92, where the
      // first child starts.
      a = round_up4(round_up4(a + 38) + value_length);
      continue;
    }
    if (a + 36 < length && value_length == 0 &&
        std::memcmp(data + a + 6, string_file_info, sizeof string_file_info) == 0) {
      // The block may claim more than the resource holds: its strings are looked for in what is there.
      const u64 end = a + block_length < length ? a + block_length : length;
      // The string table's own header begins at a + 36, so its key is at a + 42. With a key of 8
      // characters and a NUL that ends at a + 60, the first string.
      u64 o = skip_utf16_text(a + 42, data, length);
      while (o + 6 < end) {
        const bool match = o + 6 + key_bytes < length && std::memcmp(data + o + 6, key, key_bytes) == 0;
        u64 e = skip_utf16_text(o + 6, data, length);
        // A value length of 0 means that no text follows the key, so the next entry starts right
        // there. A further string table in the same block has 0 here too and is thus entered, not
        // skipped.
        if (le16(data + o + 2) != 0) {
          if (match) {
            rename_from_content(file, data, length, e, nullptr, keep_extension);
            return 0;
          }
          e = skip_utf16_text(e, data, length);
        }
        o = e;
      }
      a = round_up4(end);
      continue;
    }
    a = round_up4(a + block_length + value_length);
  }
  return -1;
}

void read_version_resource(std::FILE* file, u64 rsrc_base, const pe_section* sections, u32 section_count, u8** resource,
                           u64* length) {
  *resource = nullptr;
  *length = 0;
  // The type passed for the root is a placeholder, since level 0 takes it from each entry.
  resource_walk(file, rsrc_base, 0, 0, 0, sections, section_count, resource, length);
}

void rename_from_version_resource(const u8* resource, u64 length, file_recovery* file) {
  if (version_info_rename(resource, length, file, original_filename, sizeof original_filename, 0) != 0)
    version_info_rename(resource, length, file, internal_name, sizeof internal_name, 1);
}
