// Decoding of FAT directory entries: short names, long-name runs (live and deleted) and times.
#include <cstring>
#include <string>

#include "ondisk/byte_order.h"
#include "engine/disk/base/time_convert.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_text.h"

namespace {

constexpr std::size_t ENTRY_BYTES = 32;
constexpr unsigned MAX_SLOTS = 20;
constexpr unsigned SLOT_CHARS = 13;
constexpr std::size_t NAME_MAX_BYTES = 1023;
constexpr u8 LONG_NAME_ATTRIBUTE = 0x0F;
constexpr u8 VOLUME_LABEL = 0x08;
constexpr u8 LAST_SLOT = 0x40;

bool is_long_name(const u8* e) { return (e[11] & 0x3F) == LONG_NAME_ATTRIBUTE; }

u8 short_name_checksum(const u8* name11) {
  u8 sum = 0;
  for (unsigned i = 0; i < 11; ++i) sum = static_cast<u8>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

// Puts the 13 characters of one long-name entry at their place in the name.
void fill_slot(const u8* e, unsigned slot, u16* name) {
  static constexpr unsigned offsets[SLOT_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (unsigned i = 0; i < SLOT_CHARS; ++i) name[(slot - 1) * SLOT_CHARS + i] = le16(e + offsets[i]);
}

// A name of slots characters at most ends at its first NUL.
std::size_t name_length(const u16* name, unsigned slots) {
  std::size_t length = 0;
  while (length < slots * SLOT_CHARS && name[length] != 0) ++length;
  return length;
}

// The run of long-name entries before a short entry.
struct long_name_run {
  u16 name[MAX_SLOTS * SLOT_CHARS] = {};
  unsigned slots = 0;     // slots of the run (its first entry's sequence number)
  unsigned expected = 0;  // next sequence number wanted; 0 once slot 1 is in
  u8 checksum = 0;
  bool active = false;

  void reset() {
    active = false;
    expected = 0;
    slots = 0;
  }
};

// Deleted long-name entries lose their sequence numbers: they are gathered in disk order.
struct deleted_run {
  const u8* entries[MAX_SLOTS] = {};
  unsigned count = 0;
  u8 checksum = 0;
  bool overflow = false;

  void reset() {
    count = 0;
    overflow = false;
  }
  void add(const u8* e) {
    if (count > 0 && e[13] == checksum) {
      if (count == MAX_SLOTS) {
        overflow = true;
        return;
      }
      entries[count++] = e;
      return;
    }
    reset();
    checksum = e[13];
    entries[count++] = e;
  }
};

void add_live_long_slot(const u8* e, long_name_run& run) {
  const unsigned sequence = e[0] & 0x3F;
  if ((e[0] & 0x80) == 0 && (e[0] & LAST_SLOT) != 0 && sequence >= 1 && sequence <= MAX_SLOTS) {
    run.reset();
    run.active = true;
    run.slots = sequence;
    run.checksum = e[13];
    std::memset(run.name, 0, sizeof run.name);
    fill_slot(e, sequence, run.name);
    run.expected = sequence - 1;
    return;
  }
  if (run.active && run.expected > 0 && e[0] == run.expected && e[13] == run.checksum) {
    fill_slot(e, run.expected, run.name);
    --run.expected;
    return;
  }
  run.reset();
}

u16 ascii_upper(u16 c) { return c >= 'a' && c <= 'z' ? static_cast<u16>(c - 'a' + 'A') : c; }

// A byte a short name may hold first: no control byte, blank, lower-case letter or character
// that the format forbids, and 0xE5 only as its stand-in 0x05.
bool may_start_short_name(u8 c) {
  if (c == 0x05) return true;
  return c != ' ' && c != 0x7F && c != DELETED_MARK && !(c >= 'a' && c <= 'z') && !forbidden_in_short_name(c);
}

// The deleted run's name when its checksum fits the short entry (whose first byte is gone).
bool deleted_long_name(const deleted_run& run, const u8* e, std::u16string* name) {
  if (run.count == 0 || run.overflow) return false;
  u16 text[MAX_SLOTS * SLOT_CHARS] = {};
  for (unsigned i = 0; i < run.count; ++i) fill_slot(run.entries[i], run.count - i, text);
  const std::size_t length = name_length(text, run.count);
  if (length == 0) return false;
  u8 short_name[11];
  std::memcpy(short_name, e, 11);
  // The deletion mark took the short name's first byte. An ASCII first character gives it back
  // upper-cased; any other (Cyrillic, CJK, accented capitals) became an OEM byte or a stand-in,
  // so every byte a short name may start with is tried and the name kept on exactly one match.
  unsigned matches = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool candidate = text[0] < 0x80 ? byte == ascii_upper(text[0]) : may_start_short_name(static_cast<u8>(byte));
    if (!candidate) continue;
    short_name[0] = static_cast<u8>(byte);
    if (short_name_checksum(short_name) == run.checksum) ++matches;
  }
  if (matches != 1) return false;
  name->assign(text, text + length);
  return true;
}

u16 ascii_lower(u16 c) { return c >= 'A' && c <= 'Z' ? static_cast<u16>(c - 'A' + 'a') : c; }

// Windows keeps an all-lower-case base or extension as a short name with a case flag (byte 12).
std::u16string short_name(const u8* e) {
  const bool lower_base = (e[12] & 0x08) != 0;
  const bool lower_extension = (e[12] & 0x10) != 0;
  std::u16string name;
  for (unsigned i = 0; i < 8 && e[i] != ' '; ++i) {
    const u16 c = i == 0 && e[0] == 0x05 ? DELETED_MARK : e[i];
    name.push_back(lower_base ? ascii_lower(c) : c);
  }
  if (e[8] != ' ') {
    name.push_back('.');
    for (unsigned i = 8; i < 11 && e[i] != ' '; ++i) name.push_back(lower_extension ? ascii_lower(e[i]) : e[i]);
  }
  return name;
}

u32 first_cluster(const u8* e, u32 flags) {
  const u32 cluster = (static_cast<u32>(le16(e + 20)) << 16) | le16(e + 26);
  if ((flags & LIST_FAT12) != 0) return cluster & 0xFFF;
  if ((flags & LIST_FAT16) != 0) return cluster & 0xFFFF;
  return cluster & 0x0FFFFFFF;
}

bool deleted_short_name_usable(const u8* e) {
  for (unsigned i = 1; i < 8; ++i)
    if (e[i] == 0) return false;
  return true;
}

}  // namespace

bool forbidden_in_short_name(u8 c) { return c < 0x20 || (c < 0x80 && std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr); }

int fat_dir_entries_to_list(const u8* buffer, std::size_t size, u32 flags, file_entry_list* list,
                            std::size_t past_chain) {
  long_name_run live;
  deleted_run deleted;
  unsigned added = 0;
  const bool list_deleted = (flags & LIST_DELETED) != 0;
  for (std::size_t offset = 0; offset + ENTRY_BYTES <= size; offset += ENTRY_BYTES) {
    const u8* e = buffer + offset;
    if (e[0] == 0) break;
    if (is_long_name(e)) {
      if (e[0] == DELETED_MARK) {
        live.reset();
        if (list_deleted) deleted.add(e);
      } else {
        deleted.reset();
        add_live_long_slot(e, live);
      }
      continue;
    }
    const bool label = (e[11] & VOLUME_LABEL) != 0;
    const bool is_deleted = e[0] == DELETED_MARK;
    std::u16string name;
    bool long_name = false;
    if (!label && is_deleted && list_deleted) {
      long_name = deleted_long_name(deleted, e, &name);
    } else if (!label && !is_deleted && live.active && live.expected == 0 && short_name_checksum(e) == live.checksum) {
      const std::size_t length = name_length(live.name, live.slots);
      name.assign(live.name, live.name + length);
      long_name = length > 0;
    }
    live.reset();
    deleted.reset();
    if (label) continue;
    const u32 cluster = first_cluster(e, flags);
    if (is_deleted && (!list_deleted || cluster == 0 || !deleted_short_name_usable(e))) continue;
    if (!long_name) {
      name = short_name(e);
      if (name.empty()) break;
      if (is_deleted) {
        // A deleted folder's own "." and ".." entries are kept under their names.
        const bool dot = (name.size() == 1 && added == 0) || (name.size() == 2 && name[1] == '.' && added == 1);
        name[0] = dot ? u'.' : u'_';
      }
    }
    const std::string text = utf16_to_local_text(reinterpret_cast<const u16*>(name.data()), name.size(), NAME_MAX_BYTES);
    file_entry* entry = add_file_entry(list, text.c_str());
    entry->inode = cluster;
    entry->mode = e[11];
    entry->size = le32(e + 28);
    const s64 time = dos_time_to_unix(le16(e + 24), le16(e + 22));
    entry->access_time = entry->modification_time = entry->change_time = time;
    entry->entry_flags = (is_deleted ? u32{ENTRY_DELETED} : 0u) | (offset >= past_chain ? u32{ENTRY_PAST_CHAIN} : 0u);
    ++added;
  }
  return 0;
}
